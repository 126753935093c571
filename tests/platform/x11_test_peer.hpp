#pragma once
// The test's own connection to the X server, beside the layer's: it plays
// the other clients and the window manager. Include after GoogleTest, whose
// headers Xlib's macros (None, Bool, ...) would break.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace corvan::testing {

// Retried while a busy server turns connections away for a moment, as it
// does when many test programs connect at once.
inline Display* open_test_display() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    errno = 0;
    if (Display* display = XOpenDisplay(nullptr)) return display;
    if (errno != EAGAIN && errno != ECONNRESET && errno != EINTR) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

// The raw bytes of a window property; format-32 items are longs, as Xlib
// hands them out.
inline std::vector<unsigned char> read_property(Display* display, ::Window window, const char* name,
                                                Atom* type_out = nullptr) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 20, False, AnyPropertyType, &type,
                     &format, &count, &after, &data);
  std::vector<unsigned char> bytes;
  if (data) {
    const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    bytes.assign(data, data + count * unit);
    XFree(data);
  }
  if (type_out) *type_out = type;
  return bytes;
}

inline std::vector<long> read_long_property(Display* display, ::Window window, const char* name) {
  const std::vector<unsigned char> bytes = read_property(display, window, name);
  const auto* first = reinterpret_cast<const long*>(bytes.data());
  return std::vector<long>(first, first + bytes.size() / sizeof(long));
}

// The colour the server shows at a window's centre, 0xRRGGBB; 0xDEAD when
// the window cannot be read.
inline unsigned long window_centre_rgb(Display* display, ::Window window) {
  XWindowAttributes attributes;
  if (window == 0 || !XGetWindowAttributes(display, window, &attributes)) return 0xDEAD;
  XImage* image = XGetImage(display, window, attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return 0xDEAD;
  const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return value;
}

}  // namespace corvan::testing
