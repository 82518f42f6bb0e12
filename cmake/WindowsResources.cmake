# Windows resources for a program: its icon (made from the project's SVG icon), an application
# manifest (Windows 10 and 11, per-monitor DPI awareness, paths longer than 260 characters) and
# version information, which Explorer shows in the file's properties.
set(TESSIVAR_WINDOWS_DIST_DIR ${CMAKE_CURRENT_LIST_DIR}/../dist/windows)
set(TESSIVAR_ICON_SVG ${CMAKE_CURRENT_LIST_DIR}/../dist/unix/org.tessivar.Tessivar.svg)

# One .ico for every program of the build.
function(tessivar_windows_icon out_var)
    set(icon ${CMAKE_BINARY_DIR}/windows-icon/tessivar.ico)
    if(NOT TARGET tessivar_windows_icon)
        find_program(RSVG_CONVERT rsvg-convert REQUIRED)
        find_program(ICOTOOL icotool REQUIRED)
        set(pngs "")
        set(commands "")
        foreach(side 16 24 32 48 64 256)
            set(png ${CMAKE_BINARY_DIR}/windows-icon/tessivar-${side}.png)
            list(APPEND pngs ${png})
            list(APPEND commands COMMAND ${RSVG_CONVERT} --width ${side} --height ${side}
                 --output ${png} ${TESSIVAR_ICON_SVG})
        endforeach()
        # The largest is kept as PNG inside the icon, as Windows expects at 256 pixels.
        list(POP_BACK pngs largest)
        add_custom_command(OUTPUT ${icon}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/windows-icon
            ${commands}
            COMMAND ${ICOTOOL} --create --output ${icon} ${pngs} --raw=${largest}
            DEPENDS ${TESSIVAR_ICON_SVG}
            COMMENT "Making the Windows icon")
        add_custom_target(tessivar_windows_icon DEPENDS ${icon})
    endif()
    set(${out_var} ${icon} PARENT_SCOPE)
endfunction()

# tessivar_windows_resources(<target> <description> <file name>)
function(tessivar_windows_resources target description file_name)
    tessivar_windows_icon(icon)
    set(PROGRAM_NAME ${target})
    set(PROGRAM_DESCRIPTION ${description})
    set(PROGRAM_FILE ${file_name})
    set(PROGRAM_ICON ${icon})
    set(PROGRAM_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0")
    set(PROGRAM_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},0,0")
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
    set(PROGRAM_MANIFEST ${folder}/${target}.manifest)
    configure_file(${TESSIVAR_WINDOWS_DIST_DIR}/program.manifest.in ${PROGRAM_MANIFEST} @ONLY)
    configure_file(${TESSIVAR_WINDOWS_DIST_DIR}/program.rc.in ${folder}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${folder}/${target}.rc)
    set_source_files_properties(${folder}/${target}.rc PROPERTIES
        OBJECT_DEPENDS "${icon};${PROGRAM_MANIFEST}")
    add_dependencies(${target} tessivar_windows_icon)
endfunction()
