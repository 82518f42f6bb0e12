# The window's test files not built for Windows, with the reason:
# - verify_command_test.cpp ages its fixtures with POSIX's utimensat and checks the manifest with
#   sha1sum; the verification it drives is the engine's, which windows_engine_test runs under
#   Wine, and the window's Windows form adds nothing to it.
set(WINDOW_TESTS_LEFT_OUT "/verify_command_test\\.cpp$")
