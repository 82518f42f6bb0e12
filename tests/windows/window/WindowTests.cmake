# The window's tests (tests/ui) as Windows programs, one per test file as on Linux, built into one
# folder with the DLLs and plugins they load, and run under Wine by tests/windows/CMakeLists.txt.
# Included by the Windows packages' build (dist/windows) when TESSIVAR_WINDOWS_TESTS is on.
set(TESTS ${TESSIVAR_SOURCE_DIR}/tests)
set(WINDOW_TESTS_DIR ${CMAKE_BINARY_DIR}/window-tests)

find_package(Qt6 REQUIRED COMPONENTS Test)
include(${TESTS}/windows/WindowsTestSupport.cmake)
tessivar_windows_test_support(${WINDOW_TESTS_DIR})

add_library(tessivar_ui_test_support STATIC ${TESTS}/ui/ui_test_support.cpp)
target_include_directories(tessivar_ui_test_support PUBLIC ${TESTS}/ui)
target_link_libraries(tessivar_ui_test_support
    PUBLIC tessivar_ui tessivar_version tessivar_test_support Qt6::Test GTest::gtest
    PRIVATE tessivar_compile_policy)

# Every one of them: cases that cannot run on Windows are left out by name where they run.
file(GLOB ui_tests CONFIGURE_DEPENDS ${TESTS}/ui/*/*_test.cpp)
set(window_test_programs "")
foreach(test_source IN LISTS ui_tests)
    get_filename_component(test_name ${test_source} NAME_WE)
    set(program windows_ui_${test_name})
    add_executable(${program} ${test_source})
    add_dependencies(${program} fake_dng_converter)
    target_link_libraries(${program} PRIVATE tessivar_compile_policy tessivar_ui_test_support
                          GTest::gtest_main)
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${WINDOW_TESTS_DIR})
    list(APPEND window_test_programs ${program})
endforeach()

# Beside the test programs: what the window loads, and Qt's minimal platform they run on.
tessivar_windows_folder(window_test_runtime ${WINDOW_TESTS_DIR} KEEP
                        QT_DLLS Qt6Test QT_PLUGINS platforms/qminimal)
add_custom_target(window_tests ALL DEPENDS ${window_test_programs} window_test_runtime)
