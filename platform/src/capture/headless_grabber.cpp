// Grabbing one of our own windows without a display: its content is the last
// image a swap chain presented to it. There are no events; the capture thread
// looks at the window on its timer.

#include <vector>

#include "capture/grabber.hpp"
#include "d3d/window_surface.hpp"
#include "platform/win32_window.hpp"

namespace platform::capture {
namespace {

class HeadlessGrabber final : public WindowGrabber {
 public:
  explicit HeadlessGrabber(HWND window) : window_(window) { client_size(&size_); }

  int event_fd() const override { return -1; }
  bool reports_changes() const override { return false; }
  bool events_waiting() override { return false; }

  void read_events(GrabEvents& events) override {
    if (!IsWindow(window_)) {
      events.closed = true;
      return;
    }
    abi::SizeInt32 size;
    if (client_size(&size) && !(size == size_)) {
      size_ = size;
      events.resized = true;
      events.size = size;
    }
  }

  bool grab(const PixelTarget& target, abi::SizeInt32* content) override {
    UINT width = 0, height = 0;
    if (!d3d::presented_image(window_, width, height, pixels_) || width == 0 || height == 0) return false;
    copy_rgba(pixels_.data(), std::size_t{width} * 4, static_cast<int>(width), static_cast<int>(height), target);
    *content = {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    return true;
  }

 private:
  bool client_size(abi::SizeInt32* size) const {
    RECT rect{};
    if (!GetClientRect(window_, &rect)) return false;
    *size = {rect.right - rect.left, rect.bottom - rect.top};
    return true;
  }

  HWND window_;
  abi::SizeInt32 size_;
  std::vector<std::uint8_t> pixels_;  // reused: the presented image is copied into it
};

}  // namespace

std::unique_ptr<WindowGrabber> make_headless_grabber(HWND own_window) {
  return std::make_unique<HeadlessGrabber>(own_window);
}

}  // namespace platform::capture
