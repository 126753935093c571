/*
 * Reads and writes UTF-8 text on the Windows clipboard. Each public call holds a Lock, which opens
 * the clipboard with retries and closes it when the call returns; an open that never succeeds goes
 * to failure_hook, which throws. Reading prefers the UTF-16 form and converts it to UTF-8, else
 * copies the ANSI form as it is; writing always stores UTF-16.
 */
#include "foundation/clipboard.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/utf.hpp"
#include "platform/win32.hpp"

namespace corvan::utils::clipboard {

namespace {

enum class ErrorCode { lock_failed };

const char* message_of(ErrorCode code) {
  switch (code) {
    case ErrorCode::lock_failed:
      return "Cannot lock clipboard";
  }
  return "Clipboard error";
}

// Receives every clipboard error; nothing replaces the default, which throws.
const std::function<void(ErrorCode)> failure_hook = [](ErrorCode code) { throw std::runtime_error(message_of(code)); };

// A failed try sleeps even when it is the last, so giving up takes about 5 × 20 = 100 ms.
constexpr int kOpenTries = 5;
constexpr auto kRetryWait = std::chrono::milliseconds(20);

bool holds_text() {
  return IsClipboardFormatAvailable(CF_TEXT) || IsClipboardFormatAvailable(CF_UNICODETEXT) ||
         IsClipboardFormatAvailable(CF_OEMTEXT);
}

// Units of a UTF-16 block before its terminating zero (or its end).
int wide_length(const WCHAR* units, SIZE_T block_bytes) {
  // Only whole units count: a block of 11 bytes holds 5 units. The zero, not the block size, ends
  // the text.
  const SIZE_T capacity = block_bytes / sizeof(WCHAR);
  SIZE_T length = 0;
  while (length < capacity && units[length] != 0) ++length;
  // Clamped so the length fits the int that the conversion is sized from.
  return length > static_cast<SIZE_T>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

// The clipboard's text in UTF-8 with its terminating zero; empty when there
// is no text form to read.
std::vector<char> read_text() {
  std::vector<char> buffer;
  if (IsClipboardFormatAvailable(CF_UNICODETEXT)) {
    HANDLE block = GetClipboardData(CF_UNICODETEXT);
    const auto* units = block ? static_cast<const WCHAR*>(GlobalLock(block)) : nullptr;
    // A missing block or a refused GlobalLock gives the empty buffer; nothing was locked, so
    // nothing is unlocked.
    if (units == nullptr) return buffer;
    const int length = wide_length(units, GlobalSize(block));
    const std::string text = platform::utf::to_utf8(std::u16string_view(units, static_cast<std::size_t>(length)));
    buffer.assign(text.begin(), text.end());
    // The zero lets get_text take the buffer as a C string.
    buffer.push_back('\0');
    GlobalUnlock(block);
  } else if (IsClipboardFormatAvailable(CF_TEXT)) {
    HANDLE block = GetClipboardData(CF_TEXT);
    const auto* bytes = block ? static_cast<const char*>(GlobalLock(block)) : nullptr;
    if (bytes == nullptr) return buffer;
    const SIZE_T capacity = GlobalSize(block);
    SIZE_T length = 0;
    while (length < capacity && bytes[length] != 0) ++length;
    // Bytes are copied unconverted, so non-ASCII ANSI text is not valid UTF-8.
    buffer.assign(bytes, bytes + length);
    buffer.push_back('\0');
    GlobalUnlock(block);
  }
  return buffer;
}

}  // namespace

Lock::Lock() {
  // The loop ends at the first successful open.
  for (int attempt = 0; attempt < kOpenTries && !locked; ++attempt) {
    locked = OpenClipboard(nullptr) != FALSE;
    if (!locked) std::this_thread::sleep_for(kRetryWait);
  }
  if (!locked) failure_hook(ErrorCode::lock_failed);
}

Lock::~Lock() {
  if (locked) CloseClipboard();
}

bool get_text(std::string& text) {
  Lock lock;
  if (!lock.locked || !holds_text()) return false;
  const std::vector<char> buffer = read_text();
  // When only the OEM form is listed, neither branch of read_text reads, so the text is cleared
  // and true is still returned.
  if (buffer.empty())
    text.clear();
  else
    text = buffer.data();  // up to the first zero
  return true;
}

bool has_format(std::uint64_t format) {
  Lock lock;
  // Any other format must fit a UINT: 4294967296 gives false without asking the system.
  if (format == text_format) return holds_text();
  return format <= UINT_MAX && IsClipboardFormatAvailable(static_cast<UINT>(format));
}

bool set_text(const std::string& text) {
  Lock lock;
  if (!lock.locked) return false;
  // Emptying comes before the checks below, so rejected text still leaves the clipboard empty.
  EmptyClipboard();
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const std::u16string units = platform::utf::to_utf16(text);
  // One unit more than the text, zeroed by GMEM_ZEROINIT, is the terminator that readers look for.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (units.size() + 1) * sizeof(WCHAR));
  if (block == nullptr) return false;
  auto* destination = static_cast<WCHAR*>(GlobalLock(block));
  std::copy(units.begin(), units.end(), destination);
  GlobalUnlock(block);
  if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
    // On success the system owns the block; only a refused one is freed here.
    GlobalFree(block);
    return false;
  }
  return true;
}

}  // namespace corvan::utils::clipboard
