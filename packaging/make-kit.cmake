# The `kit` target's step (cmake -P): cpack for the kit, with TZ=UTC, since
# a ZIP holds its dates as local time, and SOURCE_DATE_EPOCH, which
# packaging/kit-normalize.cmake gives every file as its date: the one in the
# environment, else the date of the newest entry of debian/changelog.
#   -DTOVREN_BUILD= -DTOVREN_SOURCE= -DTOVREN_CPACK= -DTOVREN_PYTHON=
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  execute_process(
    COMMAND "${TOVREN_PYTHON}" -c [[
import email.utils, sys
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith(" -- "):
        print(int(email.utils.parsedate_to_datetime(line.rsplit("  ", 1)[1]).timestamp()))
        break
]] "${TOVREN_SOURCE}/debian/changelog"
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "make-kit: no date in ${TOVREN_SOURCE}/debian/changelog")
  endif()
endif()
# A DOS directory entry holds dates from 1980 on.
if(NOT epoch MATCHES "^[0-9]+$" OR epoch LESS 315532800)
  message(FATAL_ERROR "make-kit: SOURCE_DATE_EPOCH=${epoch} is not a time of 1980 or later")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC SOURCE_DATE_EPOCH=${epoch}
          "${TOVREN_CPACK}" --config "${TOVREN_BUILD}/CPackConfig.cmake"
  WORKING_DIRECTORY "${TOVREN_BUILD}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make-kit: cpack failed")
endif()
