/*
 * Tests the clipboard wrapper. It stores UTF-8 text as CF_UNICODETEXT and reads Unicode or narrow
 * text back as UTF-8. When another owner holds the clipboard, it gives up after five open
 * attempts. Its Lock closes what it opened. The helpers use the Win32 calls directly, so the
 * wrapper's results are checked against what the system itself holds.
 */
#include "foundation/clipboard.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/testing_core.hpp"
#include "platform/win32.hpp"
#include "support/in_process_clipboard.hpp"

namespace clipboard = corvan::utils::clipboard;

namespace {

// Puts one block on the clipboard through the system calls, as another
// program would.
void put_on_clipboard(UINT format, const void* bytes, std::size_t size) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  // GHND gives movable, zeroed memory. After a successful SetClipboardData, the system owns the
  // block.
  HGLOBAL block = GlobalAlloc(GHND, size);
  std::memcpy(GlobalLock(block), bytes, size);
  GlobalUnlock(block);
  EXPECT_NE(SetClipboardData(format, block), nullptr);
  CloseClipboard();
}

std::u16string unicode_on_clipboard() {
  std::u16string text;
  // A marker string that no test case expects, so a clipboard that cannot be opened fails the
  // comparison.
  if (!OpenClipboard(nullptr)) return u"<cannot open>";
  if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
    text = static_cast<const char16_t*>(GlobalLock(block));
    GlobalUnlock(block);
  }
  CloseClipboard();
  return text;
}

using ClipboardTest = corvan::test::InProcessClipboard;

TEST_F(ClipboardTest, TextRoundTripsInUtf8AndUtf16) {
  // "é" is two UTF-8 bytes but one UTF-16 unit; the emoji is four bytes; CRLF passes through
  // unchanged.
  const std::vector<std::pair<std::string, std::u16string>> cases{
      {"h\xC3\xA9llo", u"h\u00E9llo"},
      {"smile \xF0\x9F\x98\x80!", u"smile \U0001F600!"},  // stored as a surrogate pair
      {"line\r\nnext", u"line\r\nnext"},
  };
  for (const auto& [utf8, utf16] : cases) {
    ASSERT_TRUE(clipboard::set_text(utf8)) << utf8;
    EXPECT_TRUE(clipboard::has_format(clipboard::text_format));
    EXPECT_EQ(unicode_on_clipboard(), utf16) << utf8;
    // Starting from "old" shows that get_text replaces the string rather than adding to it.
    std::string read = "old";
    EXPECT_TRUE(clipboard::get_text(read));
    EXPECT_EQ(read, utf8);
  }
}

TEST_F(ClipboardTest, ReadsTextThatOthersPut) {
  const char16_t wide[] = u"h\u00E9llo";
  put_on_clipboard(CF_UNICODETEXT, wide, sizeof wide);
  std::string read;
  EXPECT_TRUE(clipboard::get_text(read));
  EXPECT_EQ(read, "h\xC3\xA9llo");
  // Five characters, six bytes, because "é" takes two.
  EXPECT_EQ(read.size(), 6u);

  const char narrow[] = "narrow text";
  put_on_clipboard(CF_TEXT, narrow, sizeof narrow);
  EXPECT_TRUE(clipboard::get_text(read));
  EXPECT_EQ(read, "narrow text");

  const char16_t empty[] = u"";
  put_on_clipboard(CF_UNICODETEXT, empty, sizeof empty);
  read = "old";
  EXPECT_TRUE(clipboard::get_text(read));
  EXPECT_EQ(read, "");
}

TEST_F(ClipboardTest, WithoutTextNothingIsRead) {
  const std::uint8_t bitmap[40] = {40};
  put_on_clipboard(CF_DIB, bitmap, sizeof bitmap);
  // A failed read leaves the string untouched.
  std::string read = "kept";
  EXPECT_FALSE(clipboard::get_text(read));
  EXPECT_EQ(read, "kept");
  EXPECT_FALSE(clipboard::has_format(clipboard::text_format));
  EXPECT_TRUE(clipboard::has_format(CF_DIB));
}

TEST_F(ClipboardTest, SettingEmptyTextEmptiesTheClipboard) {
  ASSERT_TRUE(clipboard::set_text("something"));
  // Setting empty text returns false and leaves no text format behind.
  EXPECT_FALSE(clipboard::set_text(""));
  EXPECT_FALSE(clipboard::has_format(clipboard::text_format));
  std::string read = "kept";
  EXPECT_FALSE(clipboard::get_text(read));
  EXPECT_EQ(read, "kept");
}

TEST_F(ClipboardTest, BusyClipboardFailsAfterFiveTries) {
  ASSERT_TRUE(clipboard::set_text("before"));
  {
    // While this object is in scope, another owner holds the clipboard, so each operation below
    // must throw.
    platform::testing::FakeClipboardOwner other_program;
    const std::vector<std::pair<const char*, std::function<void()>>> operations{
        {"get_text",
         [] {
           std::string s;
           clipboard::get_text(s);
         }},
        {"has_format", [] { clipboard::has_format(clipboard::text_format); }},
        {"set_text", [] { clipboard::set_text("during"); }},
    };
    for (const auto& [name, operation] : operations) {
      const long before = platform::testing::clipboard_open_attempts();
      try {
        operation();
        ADD_FAILURE() << name << " did not fail";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot lock clipboard") << name;
      }
      // The difference in the attempt counter must be exactly five for each operation.
      EXPECT_EQ(platform::testing::clipboard_open_attempts() - before, 5) << name;
    }
  }
  std::string read;
  // After the fake owner lets go, a read succeeds, so no failed operation left the clipboard open.
  EXPECT_TRUE(clipboard::get_text(read)) << "the clipboard was left open";
  EXPECT_EQ(read, "before");
}

TEST_F(ClipboardTest, LockClosesWhatItOpened) {
  {
    clipboard::Lock lock;
    EXPECT_TRUE(lock.locked);
    // Closing succeeds only if the lock had opened the clipboard.
    EXPECT_FALSE(CloseClipboard() == FALSE) << "the lock did not hold the clipboard open";
    ASSERT_TRUE(OpenClipboard(nullptr));  // hand it back to the lock
  }
  // The lock's destructor closed it, so a further close fails with ERROR_CLIPBOARD_NOT_OPEN.
  EXPECT_FALSE(CloseClipboard());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
}

}  // namespace
