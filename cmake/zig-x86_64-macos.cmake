# Cross-compiles for macOS on Intel processors (x86_64) with Zig.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TESSIVAR_ZIG_TARGET x86_64-macos)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos-common.cmake)
