# Writes the copyright line of the licence into a C++ header at build time,
# so that --version shows it as LICENSE has it without reading any file at
# run time:
#
#   cmake -DLICENSE=path/to/LICENSE -DOUTPUT=path/to/licence.h -P embed-licence.cmake
#
# The header defines TOVREN_COPYRIGHT, the copyright line(s) of LICENSE, as
# a string literal ending in a newline.  (The terms stay in LICENSE and the
# package's copyright file; --version names the licence in a short notice.)
file(READ ${LICENSE} text)
string(REPLACE "\r" "" text "${text}")

string(REGEX MATCHALL "(^|\n)Copyright[^\n]*" copyright_lines "${text}")
if(NOT copyright_lines)
  message(FATAL_ERROR "${LICENSE} has no line that begins with \"Copyright\"")
endif()
set(copyright "")
foreach(line IN LISTS copyright_lines)
  string(REGEX REPLACE "^\n" "" line "${line}")
  string(APPEND copyright "${line}\n")
endforeach()

function(c_literal input out)
  string(REPLACE "\\" "\\\\" value "${input}")
  string(REPLACE "\"" "\\\"" value "${value}")
  # One literal per line of the text, the lines of the macro continued.
  string(REGEX REPLACE "\n$" "" value "${value}")
  string(REPLACE "\n" "\\n\" \\\n    \"" value "${value}")
  set(${out} "\"${value}\\n\"" PARENT_SCOPE)
endfunction()
c_literal("${copyright}" copyright_literal)

set(header "// Made from LICENSE by cmake/embed-licence.cmake; do not edit.
#define TOVREN_COPYRIGHT \\
    ${copyright_literal}
")
file(WRITE ${OUTPUT} "${header}")
