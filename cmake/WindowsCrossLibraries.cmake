# The libraries of the Windows cross build: those every cross build makes, with SQLite told how
# Windows is best read and written.
include(${CMAKE_CURRENT_LIST_DIR}/CrossLibraries.cmake)
# SQLITE_WIN32_NO_OVERLAPPED: each connection reads and writes its own handle after a seek, as on
# POSIX; an offset given in an OVERLAPPED instead costs Wine a request to its server per page.
target_compile_definitions(tessivar_sqlite3 PRIVATE SQLITE_WIN32_NO_OVERLAPPED)
