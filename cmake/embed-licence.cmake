# Writes the licence into a C++ header at build time, so that --version
# shows the very text of LICENSE without reading any file at run time:
#
#   cmake -DLICENSE=path/to/LICENSE -DOUTPUT=path/to/licence.h -P embed-licence.cmake
#
# The header defines TOVREN_COPYRIGHT, the copyright line(s) of LICENSE,
# and TOVREN_LICENCE, the rest of it (the licence's name and its terms),
# each as a string literal ending in a newline.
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

# The terms: the text without its copyright lines, one blank line between
# paragraphs where those lines stood.
string(REGEX REPLACE "(^|\n)Copyright[^\n]*" "" terms "${text}")
string(REGEX REPLACE "\n\n\n+" "\n\n" terms "${terms}")
string(STRIP "${terms}" terms)
string(APPEND terms "\n")

function(c_literal input out)
  string(REPLACE "\\" "\\\\" value "${input}")
  string(REPLACE "\"" "\\\"" value "${value}")
  # One literal per line of the text, the lines of the macro continued.
  string(REGEX REPLACE "\n$" "" value "${value}")
  string(REPLACE "\n" "\\n\" \\\n    \"" value "${value}")
  set(${out} "\"${value}\\n\"" PARENT_SCOPE)
endfunction()
c_literal("${copyright}" copyright_literal)
c_literal("${terms}" terms_literal)

set(header "// Made from LICENSE by cmake/embed-licence.cmake; do not edit.
#define TOVREN_COPYRIGHT \\
    ${copyright_literal}
#define TOVREN_LICENCE \\
    ${terms_literal}
")
file(WRITE ${OUTPUT} "${header}")
