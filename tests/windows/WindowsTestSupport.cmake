# What the two Windows builds of the tests share: the engine's and the runner's (cross/) and the
# window's (window/WindowTests.cmake, built with the Windows packages). Both run their programs
# under Wine, whose drive Z: is the host's root. Needs TESSIVAR_SOURCE_DIR and
# GOOGLETEST_SOURCE_DIR.

# A host path as the Windows programs see it under Wine.
function(wine_path out host_path)
    set(${out} "Z:${host_path}" PARENT_SCOPE)
endfunction()

# tessivar_windows_test_support(<folder>)
# GoogleTest; the stand-in converter, one file that runs as it is, built into <folder>; and
# `tessivar_test_support`, the tests' shared helpers, which name the fixtures and that converter
# as the Windows programs see them.
function(tessivar_windows_test_support folder)
    set(tests ${TESSIVAR_SOURCE_DIR}/tests)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(${GOOGLETEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL)

    add_executable(fake_dng_converter ${tests}/support/fake_converter/main.cpp)
    target_link_libraries(fake_dng_converter PRIVATE tessivar_compile_policy shell32)
    target_link_options(fake_dng_converter PRIVATE -static)
    set_target_properties(fake_dng_converter PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${folder})

    wine_path(test_data ${tests}/data)
    wine_path(fake_converter ${folder}/fake_dng_converter.exe)
    add_library(tessivar_test_support STATIC ${tests}/support/test_support.cpp
                                             ${tests}/support/process_table.cpp
                                             ${tests}/support/process_table_windows.cpp)
    target_include_directories(tessivar_test_support PUBLIC ${tests})
    target_link_libraries(tessivar_test_support PUBLIC tessivar_engine GTest::gtest
                          PRIVATE tessivar_compile_policy)
    target_compile_definitions(tessivar_test_support PUBLIC
        TESSIVAR_TEST_DATA_DIR="${test_data}" FAKE_CONVERTER_PATH="${fake_converter}")
endfunction()
