/*
 * Converts between UTF-8 and UTF-16, replacing each malformed sequence with U+FFFD, and builds
 * MultiByteToWideChar and WideCharToMultiByte on that, treating the ANSI and OEM code pages as
 * UTF-8. The conversions report malformed input through an optional flag that they only ever
 * clear, so callers set it to true first.
 */
#include <cstring>

#include "platform/utf.hpp"
#include "platform/win32_text.hpp"

namespace platform::utf {

namespace {
constexpr char32_t kReplacement = 0xFFFD;
}  // namespace

// Encodes without checking for surrogates or range, which callers ensure; U+00E9 becomes 0xC3
// 0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {
void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // U+1F600 leaves 0xF600 after the subtraction, which splits into 0xD83D and 0xDE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (c >> 10));
    out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  }
}

// Decodes one code point at `i`, advancing it; rejects overlong forms,
// surrogates and values beyond U+10FFFF.
bool decode_utf8(std::string_view s, std::size_t& i, char32_t& c) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  std::size_t extra;
  char32_t minimum;
  if (lead < 0x80) {
    c = lead;
    ++i;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, minimum = 0x10000;
  } else {
    // A stray continuation byte, or a lead of 0xF8 or above, is skipped on its own.
    ++i;
    return false;
  }
  std::size_t k = i + 1;
  for (std::size_t n = 0; n < extra; ++n, ++k) {
    // On a missing or bad continuation byte, `i` stops at that byte, so it is read again as a new
    // lead and only the bytes before it are replaced.
    if (k >= s.size() || (byte(k) & 0xC0) != 0x80) {
      i = k;
      return false;
    }
    c = (c << 6) | (byte(k) & 0x3F);
  }
  i = k;
  // Rejected bytes are still consumed: C0 80 decodes to 0, below the minimum of 0x80, and yields
  // one replacement for both bytes; leads F5 to F7 fail the range check.
  return c >= minimum && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}
}  // namespace

std::u16string to_utf16(std::string_view utf8, bool* valid) {
  std::u16string out;
  // UTF-16 never needs more units than the UTF-8 input has bytes.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    if (!decode_utf8(utf8, i, c)) {
      c = kReplacement;
      if (valid) *valid = false;
    }
    append_utf16(out, c);
  }
  return out;
}

std::size_t utf8_length(std::string_view utf8, std::size_t at) {
  std::size_t next = at;
  char32_t c = 0;
  // Zero marks an invalid sequence, since a valid one is at least one byte long.
  return decode_utf8(utf8, next, c) ? next - at : 0;
}

bool is_utf8(std::string_view utf8) {
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t length = utf8_length(utf8, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string to_utf8(std::u16string_view utf16, bool* valid) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    // Only a high surrogate followed by a low one forms a pair; any other surrogate is replaced.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
      if (valid) *valid = false;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace platform::utf

namespace {

bool known_code_page(UINT code_page) { return code_page == CP_ACP || code_page == CP_OEMCP || code_page == CP_UTF8; }

// Copies `text` (whose length counts the terminating zero when the source
// length was -1) out, or reports the length needed.
template <class Char, class Text>
int deliver(const Text& text, Char* destination, int destination_length) {
  const int needed = static_cast<int>(text.size());
  // A zero destination length is a size query: nothing is written, and the needed count is
  // returned.
  if (destination_length == 0) return needed;
  if (destination_length < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(destination, text.data(), text.size() * sizeof(Char));
  return needed;
}

}  // namespace

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_length, LPWSTR destination,
                        int destination_length) {
  if (!known_code_page(code_page) || source == nullptr || source_length == 0 || source_length < -1 ||
      destination_length < 0 || (destination_length > 0 && destination == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminating zero is converted too, so it is counted: "hé" is 4 bytes with its zero
  // and gives 3 units.
  const std::size_t length = source_length == -1 ? std::strlen(source) + 1 : static_cast<std::size_t>(source_length);
  bool valid = true;
  const std::u16string text = platform::utf::to_utf16(std::string_view(source, length), &valid);
  if (!valid && (flags & MB_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return deliver(text, destination, destination_length);
}

int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_length, LPSTR destination,
                        int destination_length, LPCSTR, BOOL* used_default_char) {
  if (!known_code_page(code_page) || source == nullptr || source_length == 0 || source_length < -1 ||
      destination_length < 0 || (destination_length > 0 && destination == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::size_t length = static_cast<std::size_t>(source_length);
  if (source_length == -1) {
    length = 0;
    while (source[length] != 0) ++length;
    ++length;
  }
  bool valid = true;
  const std::string text = platform::utf::to_utf8(std::u16string_view(source, length), &valid);
  // The replacement is always U+FFFD, never a default character, so this flag is FALSE in every
  // case.
  if (used_default_char) *used_default_char = FALSE;
  if (!valid && (flags & WC_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return deliver(text, destination, destination_length);
}
