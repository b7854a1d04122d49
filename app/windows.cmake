# corvalen.exe: a GUI program (no console window opens beside it) with the
# program's icon as a resource, made at build time from the same SVG the
# window and the Linux desktop use (ImageMagick renders it at each size).
find_program(CORVALEN_CONVERT convert REQUIRED)
set(CORVALEN_WINDOWS_ICON ${CMAKE_CURRENT_BINARY_DIR}/generated/corvalen.ico
    CACHE INTERNAL "The program's icon for Windows")
add_custom_command(OUTPUT ${CORVALEN_WINDOWS_ICON}
    COMMAND ${CORVALEN_CONVERT} -background none ${CORVALEN_ICON_FILE} -depth 8
            -define icon:auto-resize=256,64,48,32,24,16 ${CORVALEN_WINDOWS_ICON}
    DEPENDS ${CORVALEN_ICON_FILE}
    COMMENT "Rendering the program's icon for Windows")
add_custom_target(corvalen_windows_icon DEPENDS ${CORVALEN_WINDOWS_ICON})

set(resources ${CMAKE_CURRENT_BINARY_DIR}/generated/corvalen.rc)
configure_file(corvalen.rc.in ${resources} @ONLY)
set_source_files_properties(${resources} PROPERTIES OBJECT_DEPENDS ${CORVALEN_WINDOWS_ICON})
target_sources(corvalen PRIVATE ${resources})
add_dependencies(corvalen corvalen_windows_icon)
set_target_properties(corvalen PROPERTIES WIN32_EXECUTABLE ON)
