# The folder a Windows program runs from: the programs, Qt's DLLs with the platform plugin and
# the Windows style, mingw's C++ runtime, Qt's Italian catalogue for its standard dialogs, and
# the licences of what is shipped. Qt's DLLs are copied unchanged, so a user may replace them.
set(TESSIVAR_QT_DLLS Qt6Core Qt6Gui Qt6Widgets)
set(TESSIVAR_QT_PLUGINS platforms/qwindows styles/qwindowsvistastyle)
set(TESSIVAR_QT_CATALOGUES /usr/share/qt6/translations/qtbase_it.qm)
# Debian's copyright files of the libraries inside the programs and beside them.
set(TESSIVAR_SHIPPED_PACKAGES libqt6core6 gcc-mingw-w64-base mingw-w64-common
    nlohmann-json3-dev libspdlog-dev libfmt-dev)

function(tessivar_mingw_runtime_dlls out_var)
    set(dlls "")
    foreach(name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                        OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT EXISTS "${found}")
            message(FATAL_ERROR "mingw's ${name} was not found")
        endif()
        cmake_path(NORMAL_PATH found)
        list(APPEND dlls ${found})
    endforeach()
    set(${out_var} ${dlls} PARENT_SCOPE)
endfunction()

# tessivar_windows_folder(<target> <folder> [KEEP] [PROGRAMS <targets...>] [QT_DLLS <names...>]
#                         [QT_PLUGINS <plugin paths...>])
# A target that fills <folder>, stripped; programs and DLLs are copied again when they change.
# The folder is emptied first unless KEEP is given (programs built into it stay).
function(tessivar_windows_folder target folder)
    cmake_parse_arguments(ARG "KEEP" "" "PROGRAMS;QT_DLLS;QT_PLUGINS" ${ARGN})
    tessivar_mingw_runtime_dlls(runtime_dlls)
    set(files "")
    foreach(program IN LISTS ARG_PROGRAMS)
        list(APPEND files "$<TARGET_FILE:${program}>=")
    endforeach()
    foreach(dll IN LISTS TESSIVAR_QT_DLLS ARG_QT_DLLS)
        list(APPEND files "${TESSIVAR_QT_WINDOWS_DIR}/bin/${dll}.dll=")
    endforeach()
    foreach(plugin IN LISTS TESSIVAR_QT_PLUGINS ARG_QT_PLUGINS)
        cmake_path(GET plugin PARENT_PATH plugin_folder)
        list(APPEND files "${TESSIVAR_QT_WINDOWS_DIR}/plugins/${plugin}.dll=${plugin_folder}")
    endforeach()
    foreach(dll IN LISTS runtime_dlls)
        list(APPEND files "${dll}=")
    endforeach()
    foreach(catalogue IN LISTS TESSIVAR_QT_CATALOGUES)
        list(APPEND files "${catalogue}=translations")
    endforeach()
    set(sources "")
    foreach(entry IN LISTS files)
        string(REGEX REPLACE "=.*$" "" source "${entry}")
        list(APPEND sources "${source}")
    endforeach()
    set(licence_files "")
    foreach(package IN LISTS TESSIVAR_SHIPPED_PACKAGES)
        list(APPEND licence_files /usr/share/doc/${package}/copyright)
    endforeach()

    string(REPLACE ";" "|" files_arg "${files}")
    string(REPLACE ";" "|" packages_arg "${TESSIVAR_SHIPPED_PACKAGES}")
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DKEEP=${ARG_KEEP} "-DFILES=${files_arg}"
                "-DPACKAGES=${packages_arg}" -DSTRIP=${CMAKE_STRIP}
                -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/fill-folder.cmake
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${sources} ${licence_files} ${ARG_PROGRAMS}
                ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/fill-folder.cmake
        COMMENT "Filling ${folder}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${stamp})
    set_target_properties(${target} PROPERTIES FOLDER_PATH ${folder} STAMP ${stamp})
endfunction()
