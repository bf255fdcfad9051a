# Installation and packages.
#
# `cmake --install` puts the files where a Linux system keeps them (the
# GNUInstallDirs places under the prefix):
#   bin/tovren-setup                        the Linux program
#   share/tovren-setup/dos/SETUP.EXE        the DOS program (when this build made it)
#   share/tovren-setup/drivers/*.COM        the sample drivers
#   share/man/man1/tovren-setup.1.gz        the man page
#   share/doc/tovren-setup/                 README.TXT, copyright (the licence), changelog.gz
#
# `cpack` (run in the build folder) makes the vendor kit, a ZIP archive laid
# out to work as unzipped: one folder holding README.TXT, LICENSE, both
# programs beside the sample drivers, and the man page.  Its files are the
# install component "kit", which a plain `cmake --install` leaves out.
# `cpack -G DEB` makes the Debian package of the system layout under /usr.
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

# The man page and the changelog as Debian keeps them: gzip -9n (no name or
# time inside, so the same sources give the same bytes).
find_program(TOVREN_GZIP gzip REQUIRED)
set(TOVREN_MAN_GZ ${CMAKE_BINARY_DIR}/tovren-setup.1.gz)
set(TOVREN_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${TOVREN_MAN_GZ} ${TOVREN_CHANGELOG_GZ}
  COMMAND ${TOVREN_GZIP} -9nc ${CMAKE_SOURCE_DIR}/man/tovren-setup.1 > ${TOVREN_MAN_GZ}
  COMMAND ${TOVREN_GZIP} -9nc ${CMAKE_SOURCE_DIR}/packaging/debian/changelog > ${TOVREN_CHANGELOG_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/man/tovren-setup.1 ${CMAKE_SOURCE_DIR}/packaging/debian/changelog
  COMMENT "Compressing the man page and the changelog")
add_custom_target(compressed-docs ALL DEPENDS ${TOVREN_MAN_GZ} ${TOVREN_CHANGELOG_GZ})

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/KIT-README.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README.TXT)
# The licence is in copyright, the form Debian keeps it in.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${TOVREN_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${TOVREN_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${CMAKE_SOURCE_DIR}/packaging/KIT-README.txt
        DESTINATION . RENAME README.TXT COMPONENT kit EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/man/tovren-setup.1
        DESTINATION . COMPONENT kit EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tovren-setup)
set(CPACK_PACKAGE_VENDOR "TOVREN")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "choose and install a TOVREN sound driver as TOVREN.COM")
set(CPACK_PACKAGE_FILE_NAME tovren-setup-kit-${PROJECT_VERSION})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/kit)
set(CPACK_STRIP_FILES ON)
# The ZIP holds the kit component alone, as one archive.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kit)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

# The Debian package (cpack -G DEB): the system layout under /usr, its
# library dependencies found by dpkg-shlibdeps.
set(CPACK_PACKAGE_CONTACT "TOVREN developers <dev@tovren.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "TOVREN developers <dev@tovren.example>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The project's home page (project() in CMakeLists.txt), which --help names
# as the place to report bugs.
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "TOVREN Setup lists the TOVREN digitized-sound drivers (DOS .COM files)
that lie in a folder, on a full-screen text screen in the terminal, and
installs the one chosen as TOVREN.COM, byte for byte and with its date and
time; --list and --install do the same for scripts.

The package also holds the DOS program SETUP.EXE and sample drivers in
/usr/share/tovren-setup, for DOS emulators, FreeDOS and disk images.")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/packaging/cpack-options.cmake)
include(CPack)
