# The libraries of the macOS cross build: those every cross build makes, and utf8proc, which the
# file layer folds names with, compiled from Debian's source of it
# (scripts/fetch-utf8proc-source.sh) since the target has none. SHA-1 comes from CommonCrypto,
# which is part of macOS's libSystem.
include(${CMAKE_CURRENT_LIST_DIR}/CrossLibraries.cmake)

set(TESSIVAR_UTF8PROC_SOURCE_DIR "" CACHE PATH
    "Folder holding utf8proc.c, utf8proc_data.c and utf8proc.h (scripts/fetch-utf8proc-source.sh)")
if(NOT EXISTS ${TESSIVAR_UTF8PROC_SOURCE_DIR}/utf8proc.c)
    message(FATAL_ERROR "No utf8proc.c in '${TESSIVAR_UTF8PROC_SOURCE_DIR}'")
endif()
# utf8proc.c includes utf8proc_data.c, its tables.
add_library(utf8proc STATIC EXCLUDE_FROM_ALL ${TESSIVAR_UTF8PROC_SOURCE_DIR}/utf8proc.c)
target_include_directories(utf8proc SYSTEM PUBLIC ${TESSIVAR_UTF8PROC_SOURCE_DIR})
target_compile_definitions(utf8proc PUBLIC UTF8PROC_STATIC)

# Zig 0.11 leaves std::pmr's memory resources (libc++'s memory_resource.cpp) out of the libc++ it
# builds; they are compiled here from its own source, for the state layer, which keeps its rows in
# one.
add_library(tessivar_libcxx_memory_resource STATIC EXCLUDE_FROM_ALL
    ${TESSIVAR_ZIG_DIR}/toolchain/lib/libcxx/src/memory_resource.cpp)
target_include_directories(tessivar_libcxx_memory_resource PRIVATE
    ${TESSIVAR_ZIG_DIR}/toolchain/lib/libcxx/src)
target_compile_definitions(tessivar_libcxx_memory_resource PRIVATE _LIBCPP_BUILDING_LIBRARY)
target_compile_features(tessivar_libcxx_memory_resource PRIVATE cxx_std_20)
