#pragma once
// Where a frame pool's capture thread gets a window's pixels and events: the
// X server (another program's window, or ours on X11), or the last image
// presented to one of our own windows when there is no display.

#include <cstdint>
#include <memory>

#include "platform/capture.hpp"

namespace platform::capture {

struct GrabEvents {
  bool closed = false;   // the window went away
  bool resized = false;  // `size` holds the window's new size
  bool changed = false;  // the content changed
  abi::SizeInt32 size;
};

// A block of pixels to fill: `width` x `height`, rows `stride` bytes apart.
struct PixelTarget {
  std::uint8_t* pixels = nullptr;
  std::size_t stride = 0;
  int width = 0;
  int height = 0;
  bool bgra = false;  // B8G8R8A8 instead of R8G8B8A8
};

class WindowGrabber {
 public:
  virtual ~WindowGrabber() = default;
  // A descriptor that becomes readable when events wait, or -1 (none: the
  // capture thread reads events on its timer).
  virtual int event_fd() const = 0;
  // True when content changes are reported; otherwise the window is grabbed
  // on a timer.
  virtual bool reports_changes() const = 0;
  // Events already read from the descriptor and not yet handled.
  virtual bool events_waiting() = 0;
  virtual void read_events(GrabEvents& events) = 0;
  // Fills the target from the window's content, cut or padded with opaque
  // black, with alpha 255; `content` receives the content's size. False when
  // no content can be read now (an unmapped window, nothing presented yet).
  virtual bool grab(const PixelTarget& target, abi::SizeInt32* content) = 0;
};

// Null with the reason when the window cannot be watched (it has gone, or
// the server refuses).
std::unique_ptr<WindowGrabber> make_x11_grabber(unsigned long x_window, HRESULT* error);
std::unique_ptr<WindowGrabber> make_headless_grabber(HWND own_window);

// Pixel conversions into a target, with alpha 255 and the rest of the target
// beyond the source painted opaque black.
// `source`: 32-bit pixels with blue in the lowest byte (X's TrueColor layout).
void copy_xrgb(const std::uint8_t* source, std::size_t source_stride, int width, int height, const PixelTarget& target);
// `source`: RGBA8.
void copy_rgba(const std::uint8_t* source, std::size_t source_stride, int width, int height, const PixelTarget& target);

}  // namespace platform::capture
