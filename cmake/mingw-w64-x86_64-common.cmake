# What every mingw-w64 cross build shares: Debian's 64-bit Windows compilers with the posix thread
# model, which std::thread needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Sections that start on a page in the file as well as in memory: Wine then maps a program's
# pages from its file as they are needed, instead of reading the whole of it in at each start.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--file-alignment,0x1000")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--file-alignment,0x1000")
