/*
 * Tests the clipboard layer through the InProcessClipboard fixture: only one thread may hold it
 * open, and calls made while it is closed fail with ERROR_CLIPBOARD_NOT_OPEN. CF_UNICODETEXT,
 * CF_TEXT and CF_OEMTEXT are all answered from one stored text, and EmptyClipboard drops every
 * format. Data goes in as GHND blocks built by block_of and comes back through bytes_of. Each test
 * opens the clipboard before setting or emptying it and closes it afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <future>

#include "platform/testing_core.hpp"
#include "platform/win32.hpp"
#include "support/in_process_clipboard.hpp"

namespace {

// Copies size bytes into a fresh zero-filled block. The lock is dropped before returning, so the
// handle leaves with a lock count of zero.
HGLOBAL block_of(const void* bytes, std::size_t size) {
  HGLOBAL block = GlobalAlloc(GHND, size);
  std::memcpy(GlobalLock(block), bytes, size);
  GlobalUnlock(block);
  return block;
}

std::string bytes_of(HANDLE block) {
  if (block == nullptr) return "<none>";
  const std::string bytes(static_cast<const char*>(GlobalLock(block)), GlobalSize(block));
  GlobalUnlock(block);
  return bytes;
}

using Clipboard = corvan::test::InProcessClipboard;

TEST_F(Clipboard, CallsNeedTheClipboardOpen) {
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
  EXPECT_FALSE(CloseClipboard());

  ASSERT_TRUE(OpenClipboard(nullptr));
  // std::launch::async forces a separate thread, so this open comes from a thread other than the
  // one holding the clipboard.
  auto other_thread = std::async(std::launch::async, [] {
    const BOOL opened = OpenClipboard(nullptr);
    return std::make_pair(opened, GetLastError());
  });
  const auto [opened, error] = other_thread.get();
  EXPECT_FALSE(opened) << "two threads held the clipboard open";
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(CloseClipboard());
}

TEST_F(Clipboard, TextFormatsStandForEachOther) {
  const char16_t wide[] = u"h\u00E9";
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL block = block_of(wide, sizeof wide);
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_OEMTEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  // The UTF-16 text and its terminator come back as UTF-8 'h', 0xC3, 0xA9 and then 0, four bytes
  // with the zero counted.
  EXPECT_EQ(bytes_of(GetClipboardData(CF_TEXT)), std::string("h\xC3\xA9\0", 4));
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), block);
  CloseClipboard();

  const char narrow[] = "ab";
  ASSERT_TRUE(OpenClipboard(nullptr));
  // CF_TEXT is set without EmptyClipboard and still replaces the Unicode text. "ab" and its zero
  // read back as three UTF-16 units, which is six bytes.
  SetClipboardData(CF_TEXT, block_of(narrow, sizeof narrow));
  EXPECT_EQ(bytes_of(GetClipboardData(CF_UNICODETEXT)), std::string("a\0b\0\0\0", 6))
      << "the old Unicode text was not replaced";
  CloseClipboard();
}

TEST_F(Clipboard, EmptyingRemovesEveryFormat) {
  const unsigned char picture[8] = {1, 2, 3};
  const char text[] = "t";
  ASSERT_TRUE(OpenClipboard(nullptr));
  SetClipboardData(CF_DIB, block_of(picture, sizeof picture));
  SetClipboardData(CF_TEXT, block_of(text, sizeof text));
  CloseClipboard();
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));

  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(EmptyClipboard());
  CloseClipboard();
  for (UINT format : {CF_DIB, CF_TEXT, CF_UNICODETEXT}) EXPECT_FALSE(IsClipboardFormatAvailable(format)) << format;
}

TEST_F(Clipboard, FakeOwnerKeepsOthersOut) {
  {
    // While holder lives the clipboard belongs to it. Leaving the block ends the hold, so the open
    // that follows succeeds.
    platform::testing::FakeClipboardOwner holder;
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  EXPECT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(CloseClipboard());
}

}  // namespace
