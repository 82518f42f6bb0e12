# One place for the language level and the warnings every target of the project builds with.
add_library(tessivar_compile_policy INTERFACE)
target_compile_features(tessivar_compile_policy INTERFACE cxx_std_20)
target_compile_options(tessivar_compile_policy INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wcast-align
    -Wunused -Woverloaded-virtual -Wimplicit-fallthrough)
option(TESSIVAR_WERROR "Treat warnings as errors" OFF)
if(TESSIVAR_WERROR)
    target_compile_options(tessivar_compile_policy INTERFACE -Werror)
endif()
