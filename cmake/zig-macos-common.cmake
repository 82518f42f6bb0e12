# What both macOS cross builds share: Zig's Clang from scripts/fetch-zig.sh, which brings macOS's
# C headers, libSystem's stubs and libc++, so that no Apple SDK is needed. Zig links libc++
# into the program: what a program takes from the system is libSystem's alone. Zig 0.11 refuses
# versioned targets (aarch64-macos.12); the plain ones build programs for macOS 11 and later.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 20)

execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/fetch-zig.sh --where
                OUTPUT_VARIABLE zig_dir OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE zig_missing)
if(zig_missing)
    message(FATAL_ERROR "No Zig in the cache: run scripts/fetch-zig.sh (or make macos)")
endif()

# Where the toolchain is, for the parts of its libc++ the build compiles itself.
set(TESSIVAR_ZIG_DIR ${zig_dir})
set(CMAKE_C_COMPILER ${zig_dir}/zig-cc)
set(CMAKE_CXX_COMPILER ${zig_dir}/zig-c++)
set(CMAKE_C_COMPILER_TARGET ${TESSIVAR_ZIG_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${TESSIVAR_ZIG_TARGET})
set(CMAKE_AR ${zig_dir}/zig-ar CACHE FILEPATH "Zig's archiver")
set(CMAKE_RANLIB ${zig_dir}/zig-ranlib CACHE FILEPATH "Zig's ranlib")
# No SDK and no Xcode: CMake must not go looking for either.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "")

# Nothing of the host's is found for the target: its libraries and headers are Linux's.
set(CMAKE_FIND_ROOT_PATH ${zig_dir}/toolchain/lib)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
