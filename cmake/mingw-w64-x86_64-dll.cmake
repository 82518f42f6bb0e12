# Cross-compiles for 64-bit Windows with Debian's mingw-w64, with the C++ runtime as mingw's own
# DLLs: Qt for Windows and the programs that use its DLLs share one runtime, so memory and
# exceptions cross between them.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-common.cmake)
