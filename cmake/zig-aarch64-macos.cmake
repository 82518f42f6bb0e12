# Cross-compiles for macOS on Apple's own processors (arm64) with Zig.
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(TESSIVAR_ZIG_TARGET aarch64-macos)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos-common.cmake)
