# The libraries of the cross builds (Windows, macOS), made from what a Debian machine has, under
# the names the project's own CMake files link: SQLite compiled from its amalgamation, and
# nlohmann-json, spdlog and fmt in their header-only forms. Their headers come from Debian's -dev
# packages, linked one tree at a time into a folder of this build, so that the cross compiler
# never searches /usr/include, whose headers are Linux's.
set(TESSIVAR_SQLITE_AMALGAMATION_DIR "" CACHE PATH
    "Folder holding SQLite's sqlite3.c and sqlite3.h (scripts/fetch-sqlite-amalgamation.sh)")
set(TESSIVAR_HOST_INCLUDE_DIR /usr/include CACHE PATH
    "Where the host keeps the headers of nlohmann-json, spdlog and fmt")

if(NOT EXISTS ${TESSIVAR_SQLITE_AMALGAMATION_DIR}/sqlite3.c)
    message(FATAL_ERROR "No sqlite3.c in '${TESSIVAR_SQLITE_AMALGAMATION_DIR}'")
endif()
add_library(tessivar_sqlite3 STATIC EXCLUDE_FROM_ALL ${TESSIVAR_SQLITE_AMALGAMATION_DIR}/sqlite3.c)
target_include_directories(tessivar_sqlite3 SYSTEM PUBLIC ${TESSIVAR_SQLITE_AMALGAMATION_DIR})
target_compile_definitions(tessivar_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
add_library(SQLite::SQLite3 ALIAS tessivar_sqlite3)

set(staged_include ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${staged_include})
foreach(tree nlohmann spdlog fmt)
    if(NOT IS_DIRECTORY ${TESSIVAR_HOST_INCLUDE_DIR}/${tree})
        message(FATAL_ERROR "No ${TESSIVAR_HOST_INCLUDE_DIR}/${tree}: install its -dev package")
    endif()
    file(CREATE_LINK ${TESSIVAR_HOST_INCLUDE_DIR}/${tree} ${staged_include}/${tree} SYMBOLIC)
endforeach()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${staged_include})
# Debian's spdlog is made to use the external fmt, which here is header-only as well.
add_library(spdlog::spdlog INTERFACE IMPORTED)
set_target_properties(spdlog::spdlog PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${staged_include}
    INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)

find_package(Threads REQUIRED)
