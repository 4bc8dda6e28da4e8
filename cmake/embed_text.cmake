# Turns a text file into a C++ constant. The text must be plain ASCII so that no
# strict UTF-8 conversion on the way into a page can ever turn it into nothing.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "(..)" "\\1," pairs "${hex}")
if(",${pairs}" MATCHES ",[89a-f][0-9a-f],")
  message(FATAL_ERROR "${IN} is not plain ASCII: write non-ASCII characters as \\u escapes")
endif()
if(",${pairs}" MATCHES ",00,")
  message(FATAL_ERROR "${IN} holds a NUL byte")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])," "0x\\1," bytes "${pairs}")
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n#include <cstddef>\nextern const char ${NAME}[];\nextern const std::size_t ${NAME}_size;\nconst char ${NAME}[] = {${bytes}0x00};\nconst std::size_t ${NAME}_size = ${size};\n")
