#pragma once
// GDI objects: device contexts, bitmaps and icons, in one handle table.

#include "platform/testing_window.hpp"
#include "platform/win32_gdi.hpp"

namespace platform::window {
// The pixels of an icon, top row first, 0xAARRGGBB; false for a handle that
// is no icon.
bool icon_argb(HICON icon, testing::IconPixels* pixels);
}  // namespace platform::window
