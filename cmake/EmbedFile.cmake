# Writes the bytes of each file in INPUTS ("|"-separated) into OUTPUT as
# `extern const std::string_view SYMBOL[]` with `extern const std::size_t SYMBOL_count`.
string(REPLACE "|" ";" inputs "${INPUTS}")
set(arrays "")
set(views "")
set(index 0)
foreach(input IN LISTS inputs)
  file(READ ${input} hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "static const char data${index}[] = {${bytes} '\\0'};\n")
  string(APPEND views "    std::string_view{data${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}
"#include <cstddef>\n"
"#include <string_view>\n"
"namespace kestrovane::detail {\n"
"${arrays}"
"extern const std::string_view ${SYMBOL}[];\n"
"extern const std::size_t ${SYMBOL}_count;\n"
"const std::string_view ${SYMBOL}[] = {\n${views}};\n"
"const std::size_t ${SYMBOL}_count = ${index};\n"
"}\n")
