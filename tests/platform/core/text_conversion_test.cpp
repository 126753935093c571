/*
 * Tests MultiByteToWideChar and WideCharToMultiByte with CP_UTF8. It covers round trips up to
 * surrogate pairs, U+FFFD replacement of bad input, refusal under MB_ERR_INVALID_CHARS, and the
 * length rules for sized and terminated input. widen and narrow each make two passes: they first
 * ask for the length with a null buffer, then convert into a buffer of exactly that size.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.hpp"

namespace {

std::u16string widen(const std::string& text, DWORD flags = 0) {
  const int units = MultiByteToWideChar(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  // An explicit length produces no terminator, so units equals the result's size. A count of zero
  // skips the second call, since converting empty input fails.
  if (units > 0) MultiByteToWideChar(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), wide.data(), units);
  return wide;
}

std::string narrow(const std::u16string& text) {
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  if (bytes > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
  return out;
}

TEST(TextConversion, Utf8AndUtf16RoundTrip) {
  const std::vector<std::pair<std::string, std::u16string>> cases{
      {"plain", u"plain"},
      {"h\xC3\xA9llo", u"h\u00E9llo"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
  };
  for (const auto& [utf8, utf16] : cases) {
    EXPECT_EQ(widen(utf8), utf16) << utf8;
    EXPECT_EQ(narrow(utf16), utf8) << utf8;
  }
}

TEST(TextConversion, InvalidInputIsReplacedOrRefused) {
  EXPECT_EQ(widen("a\xFF"
                  "b"),
            u"a\uFFFDb");
  // C0 AF is an overlong encoding, and it must become a single U+FFFD rather than a decoded
  // character.
  EXPECT_EQ(widen("\xC0\xAF"), u"\uFFFD") << "an overlong form was decoded";
  // A lone high surrogate cannot be encoded, so it becomes the three-byte UTF-8 replacement
  // character.
  EXPECT_EQ(narrow(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");

  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(TextConversion, LengthsBuffersAndEmptyInput) {
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4) << "the terminating zero counts with -1";
  char16_t small[2];
  // Three units do not fit in two, so the call returns 0 and writes nothing usable.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, small, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Empty input with an explicit zero length is reported as an error, not as a zero-length
  // success.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "", 0, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, nullptr, 0, nullptr, nullptr), 3);
}

}  // namespace
