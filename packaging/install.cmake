# Installation and packages.
#
# `cmake --install` puts the files where a Linux system keeps them (the
# GNUInstallDirs places under the prefix):
#   bin/tovren-setup                        the Linux program
#   share/tovren-setup/dos/SETUP.EXE        the DOS program (when this build made it)
#   share/tovren-setup/drivers/*.COM        the sample drivers
#   share/man/man1/tovren-setup.1.gz        the man page, its paths those of the prefix
#   share/doc/tovren-setup/                 README (the guide to the installed
#                                           program, its paths those of the
#                                           prefix), copyright (the licence),
#                                           changelog.gz
#   share/bash-completion/completions/tovren-setup   the bash completion
#
# The Debian package is built from debian/ (dpkg-buildpackage), through
# this same install.  The vendor kit, a ZIP for DOS and Linux users, is
# CPack's: packaging/kit.cmake.
set(CMAKE_INSTALL_DOCDIR share/doc/tovren-setup CACHE PATH "Documentation (DOCDIR)")
include(GNUInstallDirs)

set(TOVREN_DATA ${CMAKE_INSTALL_DATADIR}/tovren-setup)

install(TARGETS tovren-setup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# SETUP.EXE and the sample drivers are made at build time, so whether they
# are there is decided when the install runs, not when cmake configures.
#   tovren_install_made_files([DOS folder [REQUIRE_DOS]] [DRIVERS folder] install-options...)
# puts SETUP.EXE into DOS and the drivers into DRIVERS (folders under the
# prefix); with REQUIRE_DOS the install fails when this build has no
# SETUP.EXE.
function(tovren_install_made_files)
  cmake_parse_arguments(ARG "REQUIRE_DOS" "DOS;DRIVERS" "" ${ARGN})
  set(code "")
  if(ARG_DOS)
    string(APPEND code "
      set(dos_setup \"${CMAKE_BINARY_DIR}/dos/SETUP.EXE\")
      if(EXISTS \"\${dos_setup}\")
        file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${ARG_DOS}\"
             TYPE FILE FILES \"\${dos_setup}\")")
    if(ARG_REQUIRE_DOS)
      string(APPEND code "
      else()
        message(FATAL_ERROR \"This build has no SETUP.EXE: configure it with -DTOVREN_DOS=ON.\")")
    endif()
    string(APPEND code "
      endif()")
  endif()
  if(ARG_DRIVERS)
    string(APPEND code "
      file(GLOB drivers \"${CMAKE_BINARY_DIR}/demo/*.COM\")
      if(drivers)
        file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${ARG_DRIVERS}\"
             TYPE FILE FILES \${drivers})
      endif()")
  endif()
  install(CODE "${code}" ${ARG_UNPARSED_ARGUMENTS})
endfunction()
tovren_install_made_files(DOS ${TOVREN_DATA}/dos DRIVERS ${TOVREN_DATA}/drivers)

# The changelog as Debian keeps it: gzip -9n (no name or time inside, so the
# same sources give the same bytes).
find_program(TOVREN_GZIP gzip REQUIRED)
set(TOVREN_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${TOVREN_CHANGELOG_GZ}
  COMMAND ${TOVREN_GZIP} -9nc ${CMAKE_SOURCE_DIR}/debian/changelog > ${TOVREN_CHANGELOG_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/debian/changelog
  COMMENT "Compressing the changelog")
add_custom_target(compressed-docs ALL DEPENDS ${TOVREN_CHANGELOG_GZ})

# ------------------------------------------------------------- the man page
# man/tovren-setup.1.in filled in by packaging/man-page.cmake: its date from
# SOURCE_DATE_EPOCH (else the changelog's latest entry), its paths to the
# sample drivers and SETUP.EXE those of the install.  The build folder's
# copy (build/man/tovren-setup.1, which the kit carries and the
# documentation tests read) names the folders of the prefix configured; the
# installed page is written anew as it is installed, for the prefix that
# install uses (`cmake --install --prefix DIR`, the Debian package's /usr).
set(TOVREN_MAN_PAGE ${CMAKE_BINARY_DIR}/man/tovren-setup.1)
set(TOVREN_MAN_ARGUMENTS
  -DTEMPLATE=${CMAKE_SOURCE_DIR}/man/tovren-setup.1.in -DVERSION=${PROJECT_VERSION}
  -DCHANGELOG=${CMAKE_SOURCE_DIR}/debian/changelog)
add_custom_target(man-page ALL
  COMMAND ${CMAKE_COMMAND} ${TOVREN_MAN_ARGUMENTS} -DOUTPUT=${TOVREN_MAN_PAGE}
          -DDATA_PATH=${CMAKE_INSTALL_FULL_DATADIR}/tovren-setup
          -DBIN_PATH=${CMAKE_INSTALL_FULL_BINDIR} -DDOC_PATH=${CMAKE_INSTALL_FULL_DOCDIR}
          -DCOMPLETION_PATH=${CMAKE_INSTALL_FULL_DATADIR}/bash-completion/completions
          -P ${CMAKE_SOURCE_DIR}/packaging/man-page.cmake
  BYPRODUCTS ${TOVREN_MAN_PAGE}
  COMMENT "Writing the man page")
list(JOIN TOVREN_MAN_ARGUMENTS "\" \"" TOVREN_MAN_COMMAND_LINE)
set(TOVREN_MAN_COMMAND_LINE "\"${TOVREN_MAN_COMMAND_LINE}\"")
# The folders are those of GNUInstallDirs, under the prefix of the install
# that runs (a relative one; an absolute one as it is).
string(CONFIGURE [=[
  set(data "@CMAKE_INSTALL_DATADIR@/tovren-setup")
  set(bin "@CMAKE_INSTALL_BINDIR@")
  set(man "@CMAKE_INSTALL_MANDIR@/man1")
  set(doc "@CMAKE_INSTALL_DOCDIR@")
  set(completion "@CMAKE_INSTALL_DATADIR@/bash-completion/completions")
  foreach(place data bin man doc completion)
    if(NOT IS_ABSOLUTE "${${place}}")
      set(${place} "${CMAKE_INSTALL_PREFIX}/${${place}}")
    endif()
  endforeach()
  # Written in the build folder for this install's place alone, so that
  # installs into other places may run side by side.
  string(MD5 place "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(page "@CMAKE_BINARY_DIR@/man/installed/${place}/tovren-setup.1")
  execute_process(
    COMMAND "@CMAKE_COMMAND@" @TOVREN_MAN_COMMAND_LINE@ "-DOUTPUT=${page}"
            "-DDATA_PATH=${data}" "-DBIN_PATH=${bin}" "-DDOC_PATH=${doc}"
            "-DCOMPLETION_PATH=${completion}" "-DGZIP=@TOVREN_GZIP@"
            -P "@CMAKE_SOURCE_DIR@/packaging/man-page.cmake"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "writing the man page failed")
  endif()
  file(INSTALL DESTINATION "${man}" TYPE FILE FILES "${page}.gz")
  # The guide to the installed program (the kit keeps its own).
  set(guide "@CMAKE_BINARY_DIR@/doc/installed/${place}/README")
  execute_process(
    COMMAND "@CMAKE_COMMAND@" @TOVREN_MAN_COMMAND_LINE@
            "-DTEMPLATE=@CMAKE_SOURCE_DIR@/packaging/doc/README.in" "-DOUTPUT=${guide}"
            "-DDATA_PATH=${data}" "-DBIN_PATH=${bin}" "-DDOC_PATH=${doc}"
            "-DCOMPLETION_PATH=${completion}" "-DHOMEPAGE=@PROJECT_HOMEPAGE_URL@"
            -P "@CMAKE_SOURCE_DIR@/packaging/man-page.cmake"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "writing the guide failed")
  endif()
  file(INSTALL DESTINATION "${doc}" TYPE FILE FILES "${guide}")
]=] TOVREN_MAN_INSTALL @ONLY)
install(CODE "${TOVREN_MAN_INSTALL}")

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/completion/tovren-setup.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tovren-setup)
# The licence is in copyright, the form Debian keeps it in.
install(FILES ${CMAKE_SOURCE_DIR}/debian/copyright ${TOVREN_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(${CMAKE_SOURCE_DIR}/packaging/kit.cmake)
