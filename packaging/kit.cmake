# The vendor kit: a ZIP archive for DOS and Linux users, laid out to work as
# unzipped, with 8.3 names wherever DOS will look (TOVREN11 is 1.1, TOVREN12
# 1.2):
#
#   TOVREN11/LICENSE.TXT           the licence, as DOS text
#   TOVREN11/DOS/SETUP.EXE         the DOS program
#   TOVREN11/DOS/README.TXT        its guide: plain ASCII, CR LF, <= 79 columns
#   TOVREN11/DOS/*.COM             the sample drivers
#   TOVREN11/LINUX/tovren-setup    the Linux program, linked statically so
#                                  that it runs on older systems (Debian 11)
#   TOVREN11/LINUX/tovren-setup.1  its man page
#   TOVREN11/LINUX/README          its guide
#   TOVREN11/LINUX/*.COM           the sample drivers
#
# Its files are the install component "kit", which a plain `cmake --install`
# leaves out.  Build it with the `kit` target:
#
#   cmake --build BUILD --target kit   ->  BUILD/kit/tovren-setup-kit-1.1.zip
#
# which runs cpack with TZ=UTC (a ZIP holds local times) and
# SOURCE_DATE_EPOCH (from the environment, else the date of the newest
# debian/changelog entry) as every file's date and time, and the modes set
# by rule, not by the builder's umask: the same sources give the same bytes.
# The kit needs SETUP.EXE (TOVREN_DOS) and the static program (TOVREN_KIT).
if(TOVREN_SANITIZE)
  set(tovren_kit_default OFF)
else()
  set(tovren_kit_default ON)
endif()
option(TOVREN_KIT "Build the vendor kit's static Linux program" ${tovren_kit_default})

set(TOVREN_KIT_TOP TOVREN${PROJECT_VERSION_MAJOR}${PROJECT_VERSION_MINOR})
set(TOVREN_KIT_NAME tovren-setup-kit-${PROJECT_VERSION})

if(TOVREN_KIT)
  # The same objects as tovren-setup, linked as a static PIE against the
  # static ncursesw and C library.
  find_library(TOVREN_NCURSESW_STATIC NAMES libncursesw.a)
  find_library(TOVREN_TINFO_STATIC NAMES libtinfo.a)
  if(NOT TOVREN_NCURSESW_STATIC OR NOT TOVREN_TINFO_STATIC)
    message(FATAL_ERROR "The kit's static program needs libncursesw.a and libtinfo.a "
      "(Debian package libncurses-dev); configure with -DTOVREN_KIT=OFF to build without it.")
  endif()
  add_executable(tovren-setup-static ${TOVREN_LINUX_MAIN_SOURCE})
  target_include_directories(tovren-setup-static PRIVATE ${CMAKE_SOURCE_DIR})
  add_dependencies(tovren-setup-static tovren_front tovren_core tovren_host)
  target_link_libraries(tovren-setup-static PRIVATE
    $<TARGET_FILE:tovren_front> $<TARGET_FILE:tovren_core> $<TARGET_FILE:tovren_host>
    ${TOVREN_NCURSESW_STATIC} ${TOVREN_TINFO_STATIC})
  target_link_options(tovren-setup-static PRIVATE -static-pie)
  set_target_properties(tovren-setup-static PROPERTIES
    OUTPUT_NAME tovren-setup RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/kit-linux)

  install(TARGETS tovren-setup-static RUNTIME DESTINATION ${TOVREN_KIT_TOP}/LINUX
          COMPONENT kit EXCLUDE_FROM_ALL)
else()
  install(CODE "message(FATAL_ERROR \"This build has no static program for the kit: configure it with -DTOVREN_KIT=ON.\")"
          COMPONENT kit EXCLUDE_FROM_ALL)
endif()

# The guides name the version and the kit's folder (configured from
# packaging/kit/*.in); the DOS texts are converted (and checked) when built.
set(TOVREN_KIT_TEXT ${CMAKE_BINARY_DIR}/kit-text)
set(TOVREN_VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_SOURCE_DIR}/packaging/kit/README.in ${TOVREN_KIT_TEXT}/README @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/kit/README.TXT.in
               ${CMAKE_BINARY_DIR}/kit-text-source/README.TXT @ONLY)
add_custom_command(
  OUTPUT ${TOVREN_KIT_TEXT}/README.TXT ${TOVREN_KIT_TEXT}/LICENSE.TXT
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVREN_KIT_TEXT}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/packaging/dostext.py
          ${CMAKE_BINARY_DIR}/kit-text-source/README.TXT ${TOVREN_KIT_TEXT}/README.TXT
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/packaging/dostext.py
          ${CMAKE_SOURCE_DIR}/LICENSE ${TOVREN_KIT_TEXT}/LICENSE.TXT
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/dostext.py ${CMAKE_BINARY_DIR}/kit-text-source/README.TXT
          ${CMAKE_SOURCE_DIR}/LICENSE
  COMMENT "Writing the kit's DOS texts")
add_custom_target(kit-text ALL DEPENDS ${TOVREN_KIT_TEXT}/README.TXT ${TOVREN_KIT_TEXT}/LICENSE.TXT)

install(FILES ${TOVREN_KIT_TEXT}/LICENSE.TXT DESTINATION ${TOVREN_KIT_TOP}
        COMPONENT kit EXCLUDE_FROM_ALL)
install(FILES ${TOVREN_KIT_TEXT}/README.TXT DESTINATION ${TOVREN_KIT_TOP}/DOS
        COMPONENT kit EXCLUDE_FROM_ALL)
install(FILES ${TOVREN_KIT_TEXT}/README ${TOVREN_MAN_PAGE}
        DESTINATION ${TOVREN_KIT_TOP}/LINUX COMPONENT kit EXCLUDE_FROM_ALL)
tovren_install_made_files(DOS ${TOVREN_KIT_TOP}/DOS REQUIRE_DOS DRIVERS ${TOVREN_KIT_TOP}/DOS
                          COMPONENT kit EXCLUDE_FROM_ALL)
tovren_install_made_files(DRIVERS ${TOVREN_KIT_TOP}/LINUX COMPONENT kit EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tovren-setup)
set(CPACK_PACKAGE_VENDOR "TOVREN")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "choose and install a TOVREN sound driver as TOVREN.COM")
set(CPACK_PACKAGE_FILE_NAME ${TOVREN_KIT_NAME})
# The archive's top folder is TOVREN11 (for 1.1), installed as such, not the
# file's name.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/kit)
set(CPACK_STRIP_FILES ON)
# The ZIP holds the kit component alone, as one archive.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kit)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/kit-normalize.cmake)
include(CPack)

add_custom_target(kit
  COMMAND ${CMAKE_COMMAND} -DTOVREN_BUILD=${CMAKE_BINARY_DIR} -DTOVREN_SOURCE=${CMAKE_SOURCE_DIR}
          -DTOVREN_CPACK=${CMAKE_CPACK_COMMAND} -DTOVREN_PYTHON=${Python3_EXECUTABLE}
          -P ${CMAKE_SOURCE_DIR}/packaging/make-kit.cmake
  COMMENT "Making the kit ${TOVREN_KIT_NAME}.zip"
  VERBATIM)
add_dependencies(kit tovren-setup demo-drivers kit-text man-page)
if(TARGET tovren-setup-static)
  add_dependencies(kit tovren-setup-static)
endif()
if(TARGET setup-exe)
  add_dependencies(kit setup-exe)
endif()
