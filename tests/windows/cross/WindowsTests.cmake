# The unit tests that run under Wine: the Windows file layer's own, and the engine's and the
# runner's, each set in one program so that Wine starts once per set.
set(TESTS ${TESSIVAR_SOURCE_DIR}/tests)

add_executable(windows_file_system_test ${TESTS}/windows/windows_file_system_test.cpp)
target_link_libraries(windows_file_system_test PRIVATE tessivar_compile_policy tessivar_engine
                      GTest::gtest_main)
