# Writes OUTPUT, a C++ source defining velmar::embedded::SYMBOL with INPUT's bytes.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(([^,]*,){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#include <string_view>\n"
  "namespace velmar::embedded {\nstatic const char data[${size} + 1] = {\n${bytes} 0};\n"
  "extern const std::string_view ${SYMBOL}(data, ${size});\n}\n")
