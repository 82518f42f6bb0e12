# The two things a Windows user downloads, made from the program folder: the installer
# (Tessivar-<version>-setup.exe, NSIS) and the portable zip (Tessivar-<version>-windows-x64.zip).
find_program(MAKENSIS makensis REQUIRED)
get_target_property(program_folder windows_program_folder FOLDER_PATH)
get_target_property(program_stamp windows_program_folder STAMP)
tessivar_windows_icon(program_icon)

set(TESSIVAR_SETUP_EXE ${CMAKE_BINARY_DIR}/Tessivar-${PROJECT_VERSION}-setup.exe)
set(TESSIVAR_PORTABLE_ZIP ${CMAKE_BINARY_DIR}/Tessivar-${PROJECT_VERSION}-windows-x64.zip)
set(file_lists ${CMAKE_BINARY_DIR}/installer-files)
add_custom_command(OUTPUT ${TESSIVAR_SETUP_EXE}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${program_folder} -DOUTPUT=${file_lists}
            -P ${CMAKE_CURRENT_LIST_DIR}/installer-file-lists.cmake
    COMMAND ${MAKENSIS} -V2 -INPUTCHARSET UTF8
            -DVERSION=${PROJECT_VERSION}
            -DVERSION_QUAD=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0
            -DPROGRAM_FOLDER=${program_folder} -DFILE_LISTS=${file_lists}
            -DICON=${program_icon} -DOUTFILE=${TESSIVAR_SETUP_EXE}
            ${CMAKE_CURRENT_LIST_DIR}/installer.nsi
    DEPENDS ${program_stamp} ${program_icon} ${CMAKE_CURRENT_LIST_DIR}/installer.nsi
            ${CMAKE_CURRENT_LIST_DIR}/installer-file-lists.cmake
    COMMENT "Making the installer ${TESSIVAR_SETUP_EXE}"
    VERBATIM)
add_custom_target(windows_installer ALL DEPENDS ${TESSIVAR_SETUP_EXE})
add_dependencies(windows_installer windows_program_folder tessivar_windows_icon)

# The zip holds one folder, named with the version, as the program folder is laid out.
set(portable_stage ${CMAKE_BINARY_DIR}/portable)
add_custom_command(OUTPUT ${TESSIVAR_PORTABLE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${portable_stage}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${program_folder}
            ${portable_stage}/Tessivar-${PROJECT_VERSION}
    COMMAND ${CMAKE_COMMAND} -E chdir ${portable_stage}
            ${CMAKE_COMMAND} -E tar cf ${TESSIVAR_PORTABLE_ZIP} --format=zip
            Tessivar-${PROJECT_VERSION}
    DEPENDS ${program_stamp}
    COMMENT "Making the portable zip ${TESSIVAR_PORTABLE_ZIP}"
    VERBATIM)
add_custom_target(windows_portable_zip ALL DEPENDS ${TESSIVAR_PORTABLE_ZIP})
add_dependencies(windows_portable_zip windows_program_folder)
