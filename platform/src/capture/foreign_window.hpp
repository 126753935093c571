#pragma once
// Top-level windows of other programs on the X server: their handles and
// what the window functions ask of them. Each question is a round trip on
// the windows' connection; a window that has gone answers false.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32_types.hpp"

namespace platform::capture {

// Another program's window is named by its X id in a range our own window
// handles never reach.
inline constexpr std::uintptr_t kForeignHandleTag = std::uintptr_t{1} << 40;

inline bool is_foreign_handle(HWND handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  return (value >> 40) == 1;
}
inline HWND foreign_handle(unsigned long x_window) {
  return reinterpret_cast<HWND>(kForeignHandleTag | (x_window & 0xFFFFFFFFu));
}
inline unsigned long foreign_x_window(HWND handle) {
  return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(handle) & 0xFFFFFFFFu);
}

bool foreign_is_window(HWND handle);
// Mapped, or iconified by the window manager.
bool foreign_is_visible(HWND handle);
bool foreign_window_rect(HWND handle, RECT* rect);
bool foreign_client_rect(HWND handle, RECT* rect);
bool foreign_title(HWND handle, std::string* title);
// GetWindowTextA of another program's window.
int foreign_window_text(HWND handle, char* text, int size);
// The X WM_CLASS name and class; false when the window has none.
bool foreign_class(HWND handle, std::string* name, std::string* window_class);

// The X ids of the server's top-level client windows, top first: a root
// child itself, or the client the window manager framed in it.
std::vector<unsigned long> x11_top_level_clients();
// The X display of the window system, or null when it runs headless.
void* x11_windows_display();

}  // namespace platform::capture
