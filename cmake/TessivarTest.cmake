# tessivar_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
# Builds one GoogleTest program and registers every test in it with CTest.
include(GoogleTest)
function(tessivar_add_test)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    add_dependencies(${ARG_NAME} fake_dng_converter)
    target_link_libraries(${ARG_NAME} PRIVATE tessivar_compile_policy tessivar_test_support
                                              GTest::gtest_main ${ARG_LIBS})
    gtest_discover_tests(${ARG_NAME}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${ARG_LABELS}"
                   ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    # tessivar_tests_<label> builds every test program of one label, in parallel, without the
    # rest of the project.
    foreach(label IN LISTS ARG_LABELS)
        if(NOT TARGET tessivar_tests_${label})
            add_custom_target(tessivar_tests_${label})
        endif()
        add_dependencies(tessivar_tests_${label} ${ARG_NAME})
    endforeach()
endfunction()
