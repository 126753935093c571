#pragma once
// The main window: its camera, screen and pipe records in the render back end
// (the desktop window itself appears with the first frame), and the service
// through which the controller and the UI reach it.

#include <string_view>

#include "ui/services/window_service.hpp"

namespace corvan::backend {
class BackendContext;
struct Camera;
class Screen;
}  // namespace corvan::backend

namespace corvan::k5 {

inline constexpr std::string_view kMainWindowTitle = "K5 Editor";

class PrimarySurfaceContext {
 public:
  // A camera, a screen "K5 Editor" of 800 x 600 with the program's icon and
  // its own desktop window, and a pipe from that camera to that screen.
  explicit PrimarySurfaceContext(backend::BackendContext* backend, std::string_view title = kMainWindowTitle);

  backend::BackendContext* backend;
  backend::Camera* camera;
  backend::Screen* screen;
  backend::TransformPipe* pipe;
};

namespace internal {

class WindowService final : public IWindowService {
 public:
  // Installs the close and input callbacks on the window's surface once the
  // screen renderer has made it.
  explicit WindowService(PrimarySurfaceContext* main_window);

  void set_window_callbacks(const WindowCallbacks& callbacks) override;
  void set_input_callbacks(const backend::SurfaceInputcallbacks& callbacks) override;
  utils::ImgSize initial_size() override { return {800, 600}; }
  backend::TransformPipe* surface_pipe() override;
  // Both need the window, which exists from the first frame on; before that
  // the window is not in full screen and cannot be switched.
  bool is_full_screen() override;
  void set_full_screen(bool full) override;

 private:
  void on_surface(backend::ISurfaceContext* surface);

  PrimarySurfaceContext* main_window;
  WindowCallbacks window_callbacks;
  backend::SurfaceInputcallbacks input_callbacks;
};

}  // namespace internal
}  // namespace corvan::k5
