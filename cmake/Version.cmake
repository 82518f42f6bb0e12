# The project's version, from project(), as a header every program can include:
# #include "tessivar_version.h" and TESSIVAR_VERSION.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
               ${CMAKE_BINARY_DIR}/generated/tessivar_version.h @ONLY)
add_library(tessivar_version INTERFACE)
target_include_directories(tessivar_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

# The day this version was released, for the AppStream metainfo: it moves with the version.
set(TESSIVAR_RELEASE_DATE "2026-12-16")
