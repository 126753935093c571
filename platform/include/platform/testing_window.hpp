#pragma once
// Test hooks of the window system: choice of display back end, message
// injection, simulated user actions and fault injection.

#include <cstdint>
#include <vector>

#include "platform/win32_types.hpp"

namespace platform::testing {

enum class DisplayBackendKind { Headless, X11 };

// Switches the display back end. Refused (false) while any window exists,
// and for X11 when no server is reachable through $DISPLAY.
bool use_display_backend(DisplayBackendKind kind);
DisplayBackendKind display_backend();

// Queues a message for the window's owning thread as the display would
// (pointer motion is coalesced, a key's auto-repeat joins its waiting
// key-down). False for an unknown window.
bool inject_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Headless: resizes the window as the user dragging its frame would, which
// queues WM_SIZE. False for an unknown window or on X11.
bool resize_window_as_user(HWND window, int width, int height);

// The next `count` calls of the named function fail as the system would
// let them fail (null result).
enum class WindowCall { CreateWindow, CreateDIBSection, CreateBitmap, CreateIconIndirect };
void fail_next_window_call(WindowCall call, unsigned count = 1);
void clear_window_faults();

// GDI objects (device contexts, bitmaps, icons) alive now.
std::size_t live_gdi_objects();

// The pixels of an icon, top row first, each 0xAARRGGBB.
struct IconPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
};
bool icon_pixels(HICON icon, IconPixels* pixels);
// The icon a window shows for ICON_SMALL or ICON_BIG.
HICON window_icon(HWND window, int which);

// The X11 window id behind a window; 0 headless or unknown.
unsigned long native_window_id(HWND window);

}  // namespace platform::testing
