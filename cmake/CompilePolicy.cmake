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

set(tessivar_warnings
    -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual
    -Wimplicit-fallthrough)

# A local that hides another local or a parameter is the shadowing that hides real mistakes.
# GCC says so with -Wshadow=local; Clang has no such spelling, and its -Wshadow also reports
# members and globals hidden by locals, which this code does on purpose in constructors.
# -Wshadow-uncaptured-local is the nearest Clang has for locals alone.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND tessivar_warnings -Wshadow=local)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    list(APPEND tessivar_warnings -Wshadow-uncaptured-local)
endif()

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
