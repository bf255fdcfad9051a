# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) once the kit's files are staged,
# before they are zipped: the modes by rule (directories and programs
# rwxr-xr-x, other files rw-r--r--), whatever the builder's umask, and, when
# SOURCE_DATE_EPOCH is set (the `kit` target sets it), every file's and
# folder's date that moment, so that the ZIP has the same bytes from any
# build of the same sources.
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(NOT IS_DIRECTORY "${staged}")
  message(FATAL_ERROR "kit-normalize: no staged kit at '${staged}'")
endif()
execute_process(COMMAND chmod -R u+rwX,go=rX "${staged}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kit-normalize: chmod failed on ${staged}")
endif()
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(COMMAND find "${staged}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "kit-normalize: could not date the kit's files")
  endif()
endif()
