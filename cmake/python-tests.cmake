# The Python test modules of one folder, each one ctest test named
# <prefix>.<module>, run by tests/runmodule.py in that folder (a module
# whose every test skipped is a skipped ctest test):
#
#   tovren_python_tests(PREFIX e2e FOLDER tests/e2e LABEL e2e TIMEOUT 600
#                       [SKIP_REGULAR_EXPRESSION regex] [ENVIRONMENT VAR=value ...])
#
# TOVREN_SOURCE (and TOVREN_BUILD) always reach the tests.
function(tovren_python_tests)
  cmake_parse_arguments(ARG "" "PREFIX;FOLDER;LABEL;TIMEOUT;SKIP_REGULAR_EXPRESSION" "ENVIRONMENT" ${ARGN})
  file(GLOB modules CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${ARG_FOLDER}/test_*.py)
  set(environment "TOVREN_BUILD=${CMAKE_BINARY_DIR}" "TOVREN_SOURCE=${CMAKE_SOURCE_DIR}" ${ARG_ENVIRONMENT})
  foreach(module ${modules})
    get_filename_component(name ${module} NAME_WE)
    add_test(NAME ${ARG_PREFIX}.${name}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/runmodule.py ${name}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/${ARG_FOLDER})
    set_tests_properties(${ARG_PREFIX}.${name} PROPERTIES
      LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${environment}"
      SKIP_RETURN_CODE 77)
    if(ARG_SKIP_REGULAR_EXPRESSION)
      set_tests_properties(${ARG_PREFIX}.${name} PROPERTIES
        SKIP_REGULAR_EXPRESSION "${ARG_SKIP_REGULAR_EXPRESSION}")
    endif()
  endforeach()
endfunction()
