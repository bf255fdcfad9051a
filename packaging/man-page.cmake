# Writes the man page from man/tovren-setup.1.in (run with cmake -P, at build
# time for the build folder's and the kit's copy, at install time for the
# installed one), and at install time the installed guide from
# packaging/doc/README.in:
#
#   cmake -DTEMPLATE=... -DOUTPUT=... -DVERSION=1.0 -DDATA_PATH=/usr/share/tovren-setup
#         -DBIN_PATH=/usr/bin -DCHANGELOG=debian/changelog [-DGZIP=gzip]
#         [-DDOC_PATH=... -DCOMPLETION_PATH=... -DHOMEPAGE=...]
#         -P packaging/man-page.cmake
#
# The .TH date is the day of SOURCE_DATE_EPOCH (UTC) when it is set, as a
# reproducible build sets it; otherwise the day of the changelog's latest
# entry, never the clock of the machine that builds.  OUTPUT is rewritten
# only when its text changes; with GZIP, OUTPUT.gz is made beside it as
# Debian keeps man pages (gzip -9n: no name or time inside).
foreach(name TEMPLATE OUTPUT VERSION DATA_PATH BIN_PATH CHANGELOG)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "man-page.cmake: ${name} is not given")
  endif()
endforeach()

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  # string(TIMESTAMP) itself reads SOURCE_DATE_EPOCH in place of the clock.
  string(TIMESTAMP TOVREN_MAN_DATE "%Y-%m-%d" UTC)
else()
  file(STRINGS ${CHANGELOG} trailer REGEX "^ -- .*  [A-Z][a-z][a-z], [0-9]+ [A-Z][a-z][a-z] [0-9][0-9][0-9][0-9] ")
  list(GET trailer 0 latest)
  string(REGEX MATCH "([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9])" date "${latest}")
  set(day ${CMAKE_MATCH_1})
  set(month_name ${CMAKE_MATCH_2})
  set(year ${CMAKE_MATCH_3})
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND months ${month_name} month)
  if(month LESS 0 OR NOT date)
    message(FATAL_ERROR "man-page.cmake: no date in the latest entry of ${CHANGELOG}")
  endif()
  math(EXPR month "${month} + 1")
  if(month LESS 10)
    set(month 0${month})
  endif()
  if(day LESS 10)
    set(day 0${day})
  endif()
  set(TOVREN_MAN_DATE ${year}-${month}-${day})
endif()

set(TOVREN_VERSION ${VERSION})
set(TOVREN_DATA_PATH ${DATA_PATH})
set(TOVREN_BIN_PATH ${BIN_PATH})
# The documents' and the completion's folders, and the home page.
set(TOVREN_DOC_PATH ${DOC_PATH})
set(TOVREN_COMPLETION_PATH ${COMPLETION_PATH})
set(TOVREN_HOMEPAGE ${HOMEPAGE})
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)

if(GZIP)
  execute_process(COMMAND ${GZIP} -9nc ${OUTPUT} OUTPUT_FILE ${OUTPUT}.gz RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "man-page.cmake: ${GZIP} failed on ${OUTPUT}")
  endif()
endif()
