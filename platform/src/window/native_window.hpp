#pragma once
// What the graphics device needs of a window to present into it: the display
// connection (an X11 Display*, shared by every thread of the process) and the
// native window, or no display at all on the headless back end.

#include "platform/win32_window.hpp"

namespace platform::window {

struct NativeWindow {
  void* x11_display = nullptr;  // null headless
  unsigned long x11_window = 0;
  int client_width = 0;
  int client_height = 0;
};

// False for a handle that names no window.
bool native_window(HWND handle, NativeWindow* native);

}  // namespace platform::window
