#pragma once
// GraphicsCaptureItem for a window: the window it names, its size and its
// Closed event. A frame pool whose session captures the item watches the
// window and keeps the size up to date; otherwise the size is asked of the
// window system at each call.

#include <atomic>

#include "capture/event_source.hpp"
#include "platform/capture.hpp"

namespace platform::capture {

class CaptureItem final : public platform::ComObject<abi::IGraphicsCaptureItem> {
 public:
  // Fails with E_INVALIDARG for a handle that names no window.
  static HRESULT create(HWND window, CaptureItem** item);

  HRESULT GetSize(abi::SizeInt32* size) override;
  HRESULT AddClosed(abi::ItemClosedHandler handler, winrt::event_token* token) override;
  HRESULT RemoveClosed(winrt::event_token token) override;

  HWND window() const { return window_; }
  // The X window to grab, or 0 when the window is grabbed headless.
  unsigned long x_window() const { return x_window_; }

  // Called by a watching capture thread.
  void begin_watch() { ++watchers_; }
  void end_watch() { --watchers_; }
  void set_size(abi::SizeInt32 size);
  // Raises Closed, once in the item's life.
  void close();
  bool is_closed() const { return closed_.load(); }

 private:
  CaptureItem(HWND window, unsigned long x_window, abi::SizeInt32 size);
  void store(abi::SizeInt32 size);

  HWND window_;
  unsigned long x_window_;
  std::atomic<std::int32_t> width_;
  std::atomic<std::int32_t> height_;
  std::atomic<int> watchers_{0};
  std::atomic<bool> closed_{false};
  EventSource<abi::ItemClosedHandler> closed_event_;
};

}  // namespace platform::capture
