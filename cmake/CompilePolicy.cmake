# One place for the language level and the warnings every target of the project builds with.
# Each warning goes only to the compilers that know it: GCC, Clang and MSVC spell their warnings
# differently, and an unknown warning option is itself a warning, which -Werror turns into a
# failed build.
include(CheckCXXCompilerFlag)

add_library(tessivar_compile_policy INTERFACE)
target_compile_features(tessivar_compile_policy INTERFACE cxx_std_20)

option(TESSIVAR_WERROR "Treat warnings as errors" OFF)

if(MSVC)
    # /utf-8: the engine's Italian texts are UTF-8 in the sources and must stay so in the program.
    target_compile_options(tessivar_compile_policy INTERFACE /W4 /permissive- /utf-8)
    if(TESSIVAR_WERROR)
        target_compile_options(tessivar_compile_policy INTERFACE /WX)
    endif()
    return()
endif()

# A local that hides another local or a parameter hides real mistakes. GCC warns of exactly that
# with -Wshadow=local. Clang has no such spelling: its -Wshadow covers locals hiding locals (and
# also members and globals hidden by a local), -Wshadow-uncaptured-local a lambda's locals and
# parameters hiding those of the function around it.
set(shadow_warnings "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(shadow_warnings -Wshadow=local)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(shadow_warnings -Wshadow -Wshadow-uncaptured-local)
endif()

set(tessivar_warnings
    -Wall -Wextra -Wpedantic ${shadow_warnings} -Wnon-virtual-dtor -Wcast-align -Wunused
    -Woverloaded-virtual -Wimplicit-fallthrough)

foreach(warning IN LISTS tessivar_warnings)
    string(MAKE_C_IDENTIFIER "TESSIVAR_CXX_KNOWS${warning}" known)
    check_cxx_compiler_flag(${warning} ${known})
    if(${known})
        target_compile_options(tessivar_compile_policy INTERFACE ${warning})
    endif()
endforeach()

if(TESSIVAR_WERROR)
    target_compile_options(tessivar_compile_policy INTERFACE -Werror)
endif()
