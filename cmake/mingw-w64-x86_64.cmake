# Cross-compiles for 64-bit Windows with Debian's mingw-w64: programs that run as they are, on
# Windows or under Wine, without mingw's DLLs beside them.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-common.cmake)
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -static")
