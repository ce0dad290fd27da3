# Writes INPUT's bytes into OUTPUT as `extern const std::string_view SYMBOL`.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUTPUT}
"#include <string_view>\n"
"namespace kestrovane::detail {\n"
"static const char data[] = {${bytes} '\\0'};\n"
"extern const std::string_view ${SYMBOL};\n"
"const std::string_view ${SYMBOL}{data, ${size}};\n"
"}\n")
