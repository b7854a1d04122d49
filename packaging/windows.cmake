# What Windows users get: a ZIP to unpack anywhere and an installer
# (NSIS) that puts the programs under Program Files, adds a Start-menu entry
# with the program's icon and registers an uninstaller. Both carry the two
# programs, README.md, LICENSE and licences/: the licence texts of every
# library the programs link statically, and the Debian source packages they
# were built from (licences/README.txt says which program links what).
# Built by `cpack -G ZIP` and `cpack -G NSIS` in the Windows build folder.

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)

# Each library's folder of scripts/windows-deps.sh keeps its licence texts,
# Debian's copyright file and its Debian source version; the MinGW-w64
# runtime (with winpthreads) and GCC's runtime libraries, linked into both
# programs, come with the cross compilers' Debian packages.
set(licence_folders "")
foreach(prefix ${CORVALEN_WINDOWS_PREFIXES})
    file(GLOB kept LIST_DIRECTORIES true ${prefix}/share/corvalen-licences/*)
    list(APPEND licence_folders ${kept})
endforeach()
set(sources "")
foreach(folder ${licence_folders})
    get_filename_component(library ${folder} NAME)
    install(DIRECTORY ${folder}/ DESTINATION licences/${library})
    file(READ ${folder}/debian-source source)
    string(STRIP "${source}" source)
    string(APPEND sources "  ${library}: ${source}\n")
endforeach()
foreach(runtime "mingw-w64 mingw-w64-common" "gcc-runtime gcc-mingw-w64-x86-64-posix-runtime")
    separate_arguments(runtime)
    list(GET runtime 0 library)
    list(GET runtime 1 package)
    execute_process(COMMAND dpkg-query -W "-f=\${source:Package} \${source:Version}" ${package}
        OUTPUT_VARIABLE source RESULT_VARIABLE failed)
    if(failed OR NOT EXISTS /usr/share/doc/${package}/copyright)
        message(FATAL_ERROR "The Windows packages carry ${package}'s copyright file: install ${package}")
    endif()
    install(FILES /usr/share/doc/${package}/copyright DESTINATION licences/${library} RENAME debian-copyright)
    string(APPEND sources "  ${library}: ${source}\n")
endforeach()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows-licences.txt.in ${CMAKE_CURRENT_BINARY_DIR}/licences/README.txt
    @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/licences/README.txt DESTINATION licences)
# The installer's licence page: what the licences folder says first, then
# Corvalen's own licence.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE corvalen_licence)
file(READ ${CMAKE_CURRENT_BINARY_DIR}/licences/README.txt licences_summary)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/licence-page.txt
    "${licences_summary}\n----------------------------------------------------------------\n\n${corvalen_licence}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_BINARY_DIR}/licence-page.txt)

# Values as written here, escaped by CMake for cpack (the NSIS commands below).
set(CPACK_VERBATIM_VARIABLES ON)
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
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\corvalen.exe")
set(CPACK_NSIS_MUI_ICON ${CORVALEN_WINDOWS_ICON})
set(CPACK_NSIS_MUI_UNIICON ${CORVALEN_WINDOWS_ICON})
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# An install where another one is registered removes that one first, whole:
# its uninstaller runs where it is (waited for), which leaves the
# uninstaller itself and its folder, removed here after it. (CPack's own
# CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL leaves them: an old uninstaller
# that later unregisters the new install.) Only documented hooks: the
# registered UninstallString, read in the install section.
set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS [=[
  ReadRegStr $R0 SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall\@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@" "UninstallString"
  StrCmp $R0 "" corvalen_none_before
  StrCpy $R1 $R0 1
  StrCmp $R1 '"' 0 +2
    StrCpy $R0 $R0 "" 1
  StrCpy $R1 $R0 1 -1
  StrCmp $R1 '"' 0 +2
    StrCpy $R0 $R0 -1
  IfFileExists $R0 0 corvalen_none_before
  StrCpy $R1 $R0 -14
  DetailPrint "Removing the Corvalen installed in $R1"
  ExecWait '"$R0" /S _?=$R1'
  Delete $R0
  RMDir $R1
  SetOutPath $INSTDIR
corvalen_none_before:
]=])
string(CONFIGURE "${CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS}" CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS @ONLY)
# Debian's makensis writes 32-bit installers unless told otherwise; a
# 64-bit program deserves a 64-bit installer (which also runs where only
# 64-bit programs do, as under a 64-bit-only Wine).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
include(CPack)
