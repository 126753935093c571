// EnumWindows, FindWindowA and the UTF-16 title functions over our own
// windows and, on X11, the other programs' windows of the server.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "capture/foreign_window.hpp"
#include "platform/utf.hpp"
#include "platform/win32_window.hpp"
#include "platform/win32_window_list.hpp"
#include "window/window.hpp"

namespace platform::capture {
namespace {

// Without an X display, only our own windows are listed. Otherwise the list is the server's
// top-level clients in the server's order, and each client that is one of ours yields that
// window's own handle. The windows mutex stays held while each found window object's handle is
// read.
std::vector<HWND> desktop_windows() {
  if (x11_windows_display() == nullptr) return window::window_handles();
  const std::vector<unsigned long> clients = x11_top_level_clients();
  std::vector<HWND> handles;
  handles.reserve(clients.size());
  std::lock_guard lock(window::windows_mutex());
  for (unsigned long client : clients) {
    const window::WindowObject* own = window::find_native_window(client);
    handles.push_back(own ? own->handle : foreign_handle(client));
  }
  return handles;
}

bool title_of(HWND handle, std::string* title) {
  return is_foreign_handle(handle) ? foreign_title(handle, title) : window::window_title(handle, title);
}

// The length check comes first, so a prefix never matches. Each char is cast to unsigned char
// before tolower, since a negative char value would be outside its range. For example, "Notepad"
// matches "NOTEPAD" but not "Note".
bool equal_ignoring_ascii_case(const std::string& a, const char* b) {
  const std::size_t length = std::strlen(b);
  if (a.size() != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// A null class name matches every window. A foreign window matches when either of the two class
// strings it reports matches.
bool class_matches(HWND handle, const char* class_name) {
  if (class_name == nullptr) return true;
  if (is_foreign_handle(handle)) {
    std::string name, window_class;
    return foreign_class(handle, &name, &window_class) &&
           (equal_ignoring_ascii_case(name, class_name) || equal_ignoring_ascii_case(window_class, class_name));
  }
  std::string key;
  return window::window_class_key(handle, &key) && equal_ignoring_ascii_case(key, class_name);
}

}  // namespace
}  // namespace platform::capture

using namespace platform::capture;

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lparam) {
  if (callback == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Enumeration stops at the first callback that returns FALSE, and EnumWindows then returns FALSE
  // as well.
  for (HWND handle : desktop_windows()) {
    if (!callback(handle, lparam)) return FALSE;
  }
  return TRUE;
}

HWND FindWindowA(LPCSTR class_name, LPCSTR window_name) {
  // Returns the first match in desktop order. When a name is given, a window whose title cannot be
  // read is skipped.
  for (HWND handle : desktop_windows()) {
    std::string title;
    if (window_name != nullptr && (!title_of(handle, &title) || !equal_ignoring_ascii_case(title, window_name)))
      continue;
    if (class_matches(handle, class_name)) return handle;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

int GetWindowTextW(HWND handle, LPWSTR text, int size) {
  if (text == nullptr || size <= 0) return 0;
  std::string title;
  if (!title_of(handle, &title)) {
    text[0] = u'\0';
    return 0;
  }
  const std::u16string wide = platform::utf::to_utf16(title);
  // Length is counted in UTF-16 units. With size 5 and an 8-unit title, 4 units are copied, the
  // terminator goes at index 4, and 4 is returned.
  const std::size_t length = std::min(wide.size(), static_cast<std::size_t>(size - 1));
  std::copy_n(wide.data(), length, text);
  text[length] = u'\0';
  return static_cast<int>(length);
}

int GetWindowTextLengthA(HWND handle) {
  std::string title;
  // Counts the bytes of the title string, not UTF-16 units.
  return title_of(handle, &title) ? static_cast<int>(title.size()) : 0;
}

int GetWindowTextLengthW(HWND handle) {
  std::string title;
  return title_of(handle, &title) ? static_cast<int>(platform::utf::to_utf16(title).size()) : 0;
}
