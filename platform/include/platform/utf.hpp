#pragma once
// UTF-8 / UTF-16 conversion, for the layer and for the program's own text
// (window titles, dialog paths, clipboard text). Invalid sequences become
// U+FFFD; `valid`, when given, is cleared if any were met.

#include <string>
#include <string_view>

namespace platform::utf {
std::u16string to_utf16(std::string_view utf8, bool* valid = nullptr);
std::string to_utf8(std::u16string_view utf16, bool* valid = nullptr);
// Appends one code point in UTF-8.
void append_utf8(std::string& out, char32_t code_point);
}  // namespace platform::utf
