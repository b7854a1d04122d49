# What Windows users get: a ZIP to unpack anywhere and an installer
# (NSIS) that puts the programs under Program Files, adds a Start-menu entry
# with the program's icon and registers an uninstaller. Both carry the two
# programs, README.md and LICENSE.
# Built by `cpack -G ZIP` and `cpack -G NSIS` in the Windows build folder.

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
    set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
endif()

set(CPACK_PACKAGE_NAME corvalen)
set(CPACK_PACKAGE_VENDOR "The Corvalen developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fountain of particles you can hear")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME corvalen-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Corvalen)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Corvalen)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "ZIP;NSIS")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})

# Start menu: "Corvalen", with the icon compiled into corvalen.exe.
set(CPACK_PACKAGE_EXECUTABLES corvalen Corvalen)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY bin)
set(CPACK_NSIS_PACKAGE_NAME Corvalen)
set(CPACK_NSIS_DISPLAY_NAME Corvalen)
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\corvalen.exe")
set(CPACK_NSIS_MUI_ICON ${CORVALEN_WINDOWS_ICON})
set(CPACK_NSIS_MUI_UNIICON ${CORVALEN_WINDOWS_ICON})
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# Debian's makensis writes 32-bit installers unless told otherwise; a
# 64-bit program deserves a 64-bit installer (which also runs where only
# 64-bit programs do, as under a 64-bit-only Wine).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
include(CPack)
