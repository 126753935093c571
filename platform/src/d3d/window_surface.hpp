#pragma once
// What a swap chain needs to know about an HWND (from the window system, or a
// window a test registered), and where a headless window's presented image is
// kept for capture and tests.

#include <cstdint>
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

// Counts the times the window system reported part of a window uncovered or
// a window moved or resized: a present that would otherwise be left out (the
// same picture again) then asks the window's size again and is carried out,
// to draw what the server cleared.
std::uint64_t window_exposures();
void note_window_exposed();

}  // namespace platform::d3d
