#pragma once
// The main-window service: the main window's callbacks, its pipe and its
// full-screen switch.

#include <functional>

#include "backend/device/surface_context.hpp"
#include "foundation/image.hpp"

namespace corvan::backend {
class TransformPipe;
}

namespace corvan::k5 {

struct WindowCallbacks {
  std::function<void()> reserved_a;  // stored, never called
  std::function<void()> reserved_b;  // stored, never called
  std::function<void()> on_close;    // the user asks to close the main window
};

class IWindowService {
 public:
  virtual ~IWindowService() = default;
  virtual void set_window_callbacks(const WindowCallbacks& callbacks) = 0;
  virtual void set_input_callbacks(const backend::SurfaceInputcallbacks& callbacks) = 0;
  virtual utils::ImgSize initial_size() = 0;  // 800 x 600 whatever the window's size now
  virtual backend::TransformPipe* surface_pipe() = 0;
  virtual bool is_full_screen() = 0;
  virtual void set_full_screen(bool full) = 0;
};

}  // namespace corvan::k5
