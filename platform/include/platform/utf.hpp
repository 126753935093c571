#pragma once
// UTF-8 / UTF-16 conversion, for the layer and for the program's own text
// (window titles, dialog paths, clipboard text). Invalid sequences become
// U+FFFD; `valid`, when given, is cleared if any were met.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::utf {
std::u16string to_utf16(std::string_view utf8, bool* valid = nullptr);
std::string to_utf8(std::u16string_view utf16, bool* valid = nullptr);
// How many bytes from `at` make one UTF-8 character (no overlong form, no
// surrogate, nothing beyond U+10FFFF: what JSON text takes too); 0 when the
// byte there starts none.
std::size_t utf8_length(std::string_view utf8, std::size_t at);
// Whether `utf8` is UTF-8 throughout. A name from the file system need not
// be, and a JSON string cannot hold it as it is then.
bool is_utf8(std::string_view utf8);
// Appends one code point in UTF-8.
void append_utf8(std::string& out, char32_t code_point);
}  // namespace platform::utf
