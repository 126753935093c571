#pragma once
// What a swap chain needs to know about an HWND (from the window system, or a
// window a test registered), and where a headless window's presented image is
// kept for capture and tests.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32_types.hpp"

namespace platform::d3d {

struct NativeWindow {
  void* x_display = nullptr;   // Display*; null for a headless window
  unsigned long x_window = 0;  // Window
};

// False when the handle names no window.
bool native_window(HWND window, NativeWindow& native);
// The window's client size in pixels.
bool client_size(HWND window, UINT& width, UINT& height);

// Last image presented to a headless window: tightly packed RGBA8, row 0 at the top.
void store_presented_image(HWND window, UINT width, UINT height, std::vector<std::uint8_t>& rgba);
bool presented_image(HWND window, UINT& width, UINT& height, std::vector<std::uint8_t>& rgba);
void forget_presented_image(HWND window);

// What a window shows, as the last present into it left it, whichever
// device's GL thread made that present. A present holds `mutex` from the
// comparison that decides whether it is needed until its picture is in the
// window, so that presents of two devices into one window cannot leave the
// record naming a picture the window does not show.
struct ShownPicture {
  std::mutex mutex;
  bool known = false;  // nothing presented yet, or what the window shows is not known
  std::uint64_t serial = 0, version = 0, exposures = 0;
  UINT width = 0, height = 0;
};
// The record of a window (an X11 window, or a headless window by its handle),
// shared by every swap chain on it and kept while one of them is.
std::shared_ptr<ShownPicture> shown_picture(const NativeWindow& native, HWND window);

// Counts the times the window system reported part of a window uncovered or
// a window moved or resized: a present that would otherwise be left out (the
// same picture again) then asks the window's size again and is carried out,
// to draw what the server cleared.
std::uint64_t window_exposures();
void note_window_exposed();

}  // namespace platform::d3d
