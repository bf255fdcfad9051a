# The release kit: `cmake --install` puts the Linux program, the DOS
# SETUP.EXE (when this build made it), the sample drivers, the user guide and
# the man page under the prefix; `cpack` (run in the build folder) packs the
# same files as the vendor kit, a ZIP archive.
include(GNUInstallDirs)

install(TARGETS tovren-setup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# SETUP.EXE and the sample drivers are made at build time, so whether they
# are there is decided when the install runs, not when cmake configures.
install(CODE "
  set(dos_setup \"${CMAKE_BINARY_DIR}/dos/SETUP.EXE\")
  if(EXISTS \"\${dos_setup}\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/tovren-setup/dos\"
         TYPE FILE FILES \"\${dos_setup}\")
  endif()
  file(GLOB drivers \"${CMAKE_BINARY_DIR}/demo/*.COM\")
  if(drivers)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/tovren-setup/drivers\"
         TYPE FILE FILES \${drivers})
  endif()
")

install(FILES ${CMAKE_SOURCE_DIR}/packaging/KIT-README.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tovren-setup RENAME README.TXT)
install(FILES ${CMAKE_SOURCE_DIR}/man/tovren-setup.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tovren-setup)
set(CPACK_PACKAGE_VENDOR "TOVREN")
set(CPACK_PACKAGE_VERSION 1.0)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TOVREN Setup: installs a TOVREN sound driver as TOVREN.COM")
set(CPACK_PACKAGE_FILE_NAME tovren-setup-kit-1.0)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/kit)
include(CPack)
