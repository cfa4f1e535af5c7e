# Turns a text file into a header holding it as a NUL-terminated string:
#   cmake -DINPUT=file.js -DOUTPUT=file.h -DNAME=kSymbol -P embed_text.cmake
file(READ ${INPUT} HEX HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," BYTES "${HEX}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#pragma once\nstatic const char ${NAME}[] = {${BYTES}0x00};\n")
