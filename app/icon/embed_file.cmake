# cmake -DINPUT=file -DOUTPUT=source.cpp -DNAMESPACE=ns -DFUNCTION=name -P embed_file.cmake
# Writes a source file whose function returns the input file's bytes.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){24})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT}
"// Made by the build from ${INPUT_NAME}; do not edit.\n"
"#include <string>\n\n"
"namespace ${NAMESPACE} {\n"
"namespace {\n"
"constexpr char kBytes[${byte_count}] = {\n    ${bytes}};\n"
"}  // namespace\n"
"std::string ${FUNCTION}() { return std::string(kBytes, sizeof(kBytes)); }\n"
"}  // namespace ${NAMESPACE}\n")
