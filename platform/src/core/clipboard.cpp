// The Win32 clipboard calls over a content table of our own. With an X
// server, the table mirrors the CLIPBOARD selection: it is offered to other
// clients when closed after a change, and replaced by another owner's text
// when opened while someone else owns the selection.
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/selection_backend.hpp"
#include "platform/testing_core.hpp"
#include "platform/utf.hpp"
#include "platform/win32_clipboard.hpp"

namespace {

using platform::testing::ClipboardBackend;

// These three formats are treated as forms of one text: setting one drops the others, and find can
// derive a missing one.
bool is_text_format(UINT format) { return format == CF_TEXT || format == CF_OEMTEXT || format == CF_UNICODETEXT; }

// The extra zero_tail bytes are zeroed by GMEM_ZEROINIT and terminate the text. For example, "hi"
// in UTF-16 is 4 bytes, plus 2 gives a 6-byte block. Returns null if allocation fails.
HGLOBAL copy_to_global(const void* bytes, std::size_t size, std::size_t zero_tail) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size + zero_tail);
  if (block != nullptr && size > 0) std::memcpy(GlobalLock(block), bytes, size), GlobalUnlock(block);
  return block;
}

// Text of a block, up to its first terminating zero or its end.
std::u16string wide_text_of(HGLOBAL block) {
  const auto* units = static_cast<const char16_t*>(GlobalLock(block));
  // Bounded by the block size, so a block without a terminator is still read safely. An odd
  // trailing byte is dropped by the division.
  const std::size_t capacity = GlobalSize(block) / sizeof(char16_t);
  std::size_t length = 0;
  while (length < capacity && units[length] != 0) ++length;
  std::u16string text(units, length);
  GlobalUnlock(block);
  return text;
}
std::string narrow_text_of(HGLOBAL block) {
  const auto* bytes = static_cast<const char*>(GlobalLock(block));
  const std::size_t capacity = GlobalSize(block);
  std::size_t length = 0;
  while (length < capacity && bytes[length] != 0) ++length;
  std::string text(bytes, length);
  GlobalUnlock(block);
  return text;
}

// One process-wide instance; every member function takes mutex_. opener_ names the thread that has
// the clipboard open, and only that thread may empty, get or set.
class Clipboard {
 public:
  ~Clipboard() { clear_content(); }

  BOOL open() {
    std::lock_guard lock(mutex_);
    ++open_attempts_;
    // fake_holders_ stands for another owner, so opening fails while it is positive. The attempt
    // is counted even when it fails.
    if (fake_holders_ > 0 || (opener_ && *opener_ != std::this_thread::get_id())) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A repeated open by the same thread succeeds without refreshing the content or resetting
    // changed_.
    if (!opener_) {
      refresh_from_system();
      opener_ = std::this_thread::get_id();
      changed_ = false;
    }
    return TRUE;
  }

  BOOL close() {
    std::lock_guard lock(mutex_);
    if (!opened_by_caller()) return not_open(FALSE);
    opener_.reset();
    // The table is offered to other clients only if it was emptied or set during this open. The
    // offered text may be empty when no text form exists.
    if (changed_ && selection_) selection_->publish(text_for_others());
    changed_ = false;
    return TRUE;
  }

  BOOL empty() {
    std::lock_guard lock(mutex_);
    if (!opened_by_caller()) return not_open(FALSE);
    clear_content();
    changed_ = true;
    return TRUE;
  }

  BOOL available(UINT format) {
    std::lock_guard lock(mutex_);
    // When nobody has the clipboard open, another client's current text is pulled in first. find
    // may also derive and store a missing text form.
    if (!opener_) refresh_from_system();
    return find(format) != nullptr ? TRUE : FALSE;
  }

  HANDLE get(UINT format) {
    std::lock_guard lock(mutex_);
    if (!opened_by_caller()) return not_open<HANDLE>(nullptr);
    if (HGLOBAL found = find(format)) return found;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }

  HANDLE set(UINT format, HANDLE memory) {
    std::lock_guard lock(mutex_);
    if (!opened_by_caller()) return not_open<HANDLE>(nullptr);
    // On success the clipboard owns memory and frees it in drop or clear_content. Null or empty
    // blocks are refused.
    if (memory == nullptr || GlobalSize(memory) == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // A new text replaces the forms made from the old one.
    if (is_text_format(format))
      for (UINT text_format : {CF_TEXT, CF_OEMTEXT, CF_UNICODETEXT}) drop(text_format);
    // Frees the previous block of the same format before it is replaced.
    drop(format);
    content_[format] = memory;
    changed_ = true;
    return memory;
  }

  // Discards the content and any open selection. The backend is reopened lazily on the next call
  // to selection().
  void use_backend(ClipboardBackend backend) {
    std::lock_guard lock(mutex_);
    clear_content();
    selection_.reset();
    backend_ = backend;
    backend_chosen_ = false;
  }

  bool uses_x11() {
    std::lock_guard lock(mutex_);
    return selection();
  }

  long open_attempts() {
    std::lock_guard lock(mutex_);
    return open_attempts_;
  }

  void hold(int delta) {
    std::lock_guard lock(mutex_);
    fake_holders_ += delta;
  }

 private:
  bool opened_by_caller() const { return opener_ && *opener_ == std::this_thread::get_id(); }

  // The failure of a call that needs the clipboard open by its caller.
  template <class Result>
  static Result not_open(Result result) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return result;
  }

  // The backend is chosen once, on first use. in_process never opens X11, and if
  // open_x11_selection returns null the clipboard behaves in-process.
  platform::clipboard::SelectionBackend* selection() {
    if (!backend_chosen_) {
      backend_chosen_ = true;
      if (backend_ != ClipboardBackend::in_process) selection_ = platform::clipboard::open_x11_selection();
    }
    return selection_.get();
  }

  // While another client owns the selection, its text is the content.
  void refresh_from_system() {
    auto* system = selection();
    if (system == nullptr) return;
    platform::clipboard::SystemText current = system->read();
    // When we own the selection, the table is already current. If another owner has no text, the
    // table is left empty.
    if (current.ours) return;
    clear_content();
    if (current.text) {
      const std::u16string wide = platform::utf::to_utf16(*current.text);
      if (HGLOBAL block = copy_to_global(wide.data(), wide.size() * sizeof(char16_t), sizeof(char16_t)))
        content_[CF_UNICODETEXT] = block;
    }
  }

  std::optional<std::string> text_for_others() {
    // Only the Unicode form is published; find derives it from a narrow form when needed.
    if (HGLOBAL wide = find(CF_UNICODETEXT)) return platform::utf::to_utf8(wide_text_of(wide));
    return std::nullopt;
  }

  // The block of a format; a text format missing is made from another one.
  HGLOBAL find(UINT format) {
    if (auto it = content_.find(format); it != content_.end()) return it->second;
    if (!is_text_format(format)) return nullptr;
    HGLOBAL block = nullptr;
    if (format == CF_UNICODETEXT) {
      // CF_TEXT is preferred over CF_OEMTEXT as the source.
      HGLOBAL narrow = lookup(CF_TEXT) ? lookup(CF_TEXT) : lookup(CF_OEMTEXT);
      if (narrow == nullptr) return nullptr;
      const std::u16string wide = platform::utf::to_utf16(narrow_text_of(narrow));
      block = copy_to_global(wide.data(), wide.size() * sizeof(char16_t), sizeof(char16_t));
    } else {
      HGLOBAL source = lookup(CF_UNICODETEXT);
      if (source != nullptr) {
        const std::string narrow = platform::utf::to_utf8(wide_text_of(source));
        block = copy_to_global(narrow.data(), narrow.size(), 1);
      } else if ((source = lookup(format == CF_TEXT ? CF_OEMTEXT : CF_TEXT)) != nullptr) {
        const std::string narrow = narrow_text_of(source);
        block = copy_to_global(narrow.data(), narrow.size(), 1);
      }
    }
    if (block != nullptr) content_[format] = block;
    return block;
  }

  HGLOBAL lookup(UINT format) const {
    const auto it = content_.find(format);
    return it == content_.end() ? nullptr : it->second;
  }

  void drop(UINT format) {
    if (auto it = content_.find(format); it != content_.end()) {
      GlobalFree(it->second);
      content_.erase(it);
    }
  }

  void clear_content() {
    for (auto& [format, block] : content_) GlobalFree(block);
    content_.clear();
  }

  std::mutex mutex_;
  std::optional<std::thread::id> opener_;
  bool changed_ = false;  // emptied or set since it was opened
  // Count of live FakeClipboardOwner objects.
  int fake_holders_ = 0;
  long open_attempts_ = 0;
  std::map<UINT, HGLOBAL> content_;
  ClipboardBackend backend_ = ClipboardBackend::automatic;
  bool backend_chosen_ = false;
  std::unique_ptr<platform::clipboard::SelectionBackend> selection_;
};

Clipboard& system_clipboard() {
  // A function-local static, created on first use and destroyed at exit, which frees any remaining
  // blocks.
  static Clipboard instance;
  return instance;
}

}  // namespace

// The window handle is ignored; ownership is tracked per thread.
BOOL OpenClipboard(HWND) { return system_clipboard().open(); }
BOOL CloseClipboard() { return system_clipboard().close(); }
BOOL EmptyClipboard() { return system_clipboard().empty(); }
BOOL IsClipboardFormatAvailable(UINT format) { return system_clipboard().available(format); }
HANDLE GetClipboardData(UINT format) { return system_clipboard().get(format); }
HANDLE SetClipboardData(UINT format, HANDLE memory) { return system_clipboard().set(format, memory); }

namespace platform::testing {
void use_clipboard_backend(ClipboardBackend backend) { system_clipboard().use_backend(backend); }
bool clipboard_uses_x11() { return system_clipboard().uses_x11(); }
long clipboard_open_attempts() { return system_clipboard().open_attempts(); }
// While any of these exists, OpenClipboard fails with ERROR_ACCESS_DENIED.
FakeClipboardOwner::FakeClipboardOwner() { system_clipboard().hold(1); }
FakeClipboardOwner::~FakeClipboardOwner() { system_clipboard().hold(-1); }
}  // namespace platform::testing
