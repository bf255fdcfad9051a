# Installation and packages.
#
# `cmake --install` puts the files where a Linux system keeps them (the
# GNUInstallDirs places under the prefix):
#   bin/tovren-setup                        the Linux program
#   share/tovren-setup/dos/SETUP.EXE        the DOS program (when this build made it)
#   share/tovren-setup/drivers/*.COM        the sample drivers
#   share/man/man1/tovren-setup.1           the man page
#   share/doc/tovren-setup/README.TXT, LICENSE
#
# `cpack` (run in the build folder) makes the vendor kit, a ZIP archive laid
# out to work as unzipped: one folder holding README.TXT, LICENSE, both
# programs beside the sample drivers, and the man page.  Its files are the
# install component "kit", which a plain `cmake --install` leaves out.
set(CMAKE_INSTALL_DOCDIR share/doc/tovren-setup CACHE PATH "Documentation (DOCDIR)")
include(GNUInstallDirs)

set(TOVREN_DATA ${CMAKE_INSTALL_DATADIR}/tovren-setup)

install(TARGETS tovren-setup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tovren-setup RUNTIME DESTINATION . COMPONENT kit EXCLUDE_FROM_ALL)

# SETUP.EXE and the sample drivers are made at build time, so whether they
# are there is decided when the install runs, not when cmake configures.
# `dos` and `drivers` are folders under the prefix.
function(tovren_install_made_files dos drivers)
  install(CODE "
    set(dos_setup \"${CMAKE_BINARY_DIR}/dos/SETUP.EXE\")
    if(EXISTS \"\${dos_setup}\")
      file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${dos}\"
           TYPE FILE FILES \"\${dos_setup}\")
    endif()
    file(GLOB drivers \"${CMAKE_BINARY_DIR}/demo/*.COM\")
    if(drivers)
      file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${drivers}\"
           TYPE FILE FILES \${drivers})
    endif()
  " ${ARGN})
endfunction()
tovren_install_made_files(${TOVREN_DATA}/dos ${TOVREN_DATA}/drivers)
tovren_install_made_files(. . COMPONENT kit EXCLUDE_FROM_ALL)

install(FILES ${CMAKE_SOURCE_DIR}/packaging/KIT-README.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README.TXT)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/man/tovren-setup.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${CMAKE_SOURCE_DIR}/packaging/KIT-README.txt
        DESTINATION . RENAME README.TXT COMPONENT kit EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/man/tovren-setup.1
        DESTINATION . COMPONENT kit EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tovren-setup)
set(CPACK_PACKAGE_VENDOR "TOVREN")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TOVREN Setup: installs a TOVREN sound driver as TOVREN.COM")
set(CPACK_PACKAGE_FILE_NAME tovren-setup-kit-${PROJECT_VERSION})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/kit)
set(CPACK_STRIP_FILES ON)
# The ZIP holds the kit component alone, as one archive.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kit)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
include(CPack)
