# The unit tests that run under Wine: the Windows file layer's own, and the engine's and the
# runner's, each set in one program so that Wine starts once per set.
set(TESTS ${TESSIVAR_SOURCE_DIR}/tests)

include(${TESTS}/windows/WindowsTestSupport.cmake)
tessivar_windows_test_support(${CMAKE_CURRENT_BINARY_DIR})

add_executable(windows_file_system_test ${TESTS}/windows/windows_file_system_test.cpp)
target_link_libraries(windows_file_system_test PRIVATE tessivar_compile_policy tessivar_engine
                      GTest::gtest_main)

# The process layer's: a Windows child started through CommandLineToArgvW's and the C runtime's
# rules, job objects and pipes. The child is built with wmain, so that its argv is the C
# runtime's reading.
add_executable(process_echo_child ${TESTS}/windows/process_echo_child.cpp)
target_link_libraries(process_echo_child PRIVATE tessivar_compile_policy shell32)
target_link_options(process_echo_child PRIVATE -municode)
add_executable(windows_child_process_test ${TESTS}/windows/windows_child_process_test.cpp)
target_link_libraries(windows_child_process_test PRIVATE tessivar_compile_policy tessivar_engine
                      GTest::gtest_main)
add_dependencies(windows_child_process_test process_echo_child)

# Left out, being about POSIX as a whole: the POSIX file and process layers (the Windows ones have
# tests of their own above); the walk's tests, which stand on symbolic links, named pipes and a
# child that drops to another user.
file(GLOB engine_tests CONFIGURE_DEPENDS ${TESTS}/engine/*_test.cpp)
list(FILTER engine_tests EXCLUDE REGEX "/(posix_file_system|child_process|scan_files)_test\\.cpp$")
add_executable(windows_engine_test ${engine_tests})
add_dependencies(windows_engine_test fake_dng_converter)
target_link_libraries(windows_engine_test PRIVATE tessivar_compile_policy tessivar_test_support
                      SQLite::SQLite3 GTest::gtest_main)

# The runner's own units; its tests that start it as a process run under Wine as whole jobs
# (tests/windows/windows_end_to_end_test.cpp).
add_executable(windows_cli_test ${TESTS}/cli/format_test.cpp ${TESTS}/cli/options_test.cpp)
target_link_libraries(windows_cli_test PRIVATE tessivar_compile_policy tessivar_cli_core
                      tessivar_test_support GTest::gtest_main)
wine_path(cli_manual ${TESSIVAR_SOURCE_DIR}/dist/unix/tessivar-cli.1.in)
target_compile_definitions(windows_cli_test PRIVATE TESSIVAR_CLI_MANUAL="${cli_manual}")
