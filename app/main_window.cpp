/*
 * Builds the main window's records in the render back end and routes the window's events to the
 * callbacks that the controller and the UI install later. PrimarySurfaceContext makes a camera, a
 * screen that carries the decoded icon, and a transform pipe that joins the two. WindowService
 * then asks the screen to report its surface. When the surface is reported, the service fixes
 * forwarders onto it that look up the current callbacks only when an event arrives.
 */
#include "app/main_window.hpp"

#include <span>

#include "app/app_icon.hpp"
#include "backend/scene/render_backend.hpp"
#include "foundation/image_files.hpp"
#include "foundation/log.hpp"

namespace corvan::k5 {

namespace {
// The span points into the local string `png`, so the image must be decoded before that string
// goes out of scope at the end of this call.
utils::Image<> decode_icon() {
  const std::string png = app_icon_png();
  return utils::load_image_from_memory(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
}
}  // namespace

PrimarySurfaceContext::PrimarySurfaceContext(backend::BackendContext* root, std::string_view title)
    : backend(root),
      camera(&root->render_backend().cam_service().create().second),
      screen(&root->render_backend().screen_service().create_with_icon(title, decode_icon()).second),
      pipe(&root->render_backend().transform_service().create().second) {
  screen->size = {800.0f, 600.0f};
  screen->type = 1;
  // The pipe is wired to this camera and this screen only after both have been created and sized.
  pipe->set_camera(*camera);
  pipe->set_screen(*screen);
}

namespace internal {

WindowService::WindowService(PrimarySurfaceContext* window) : main_window(window) {
  main_window->screen->set_surface_callbacks([this](backend::ISurfaceContext* surface) { on_surface(surface); });
}

void WindowService::on_surface(backend::ISurfaceContext* surface) {
  // The handler returns false whether or not an on_close is set, and it logs only when one has
  // run.
  surface->set_close_callback([this] {
    if (!window_callbacks.on_close) return false;
    window_callbacks.on_close();
    log_info("Close Button Called");
    return false;
  });
  // Each forwarder captures `this` and reads input_callbacks when its event fires.
  // set_input_callbacks can therefore replace the callbacks after the surface exists, and an empty
  // slot drops its event. Because of that capture, the service must outlive the surface's
  // callbacks.
  backend::SurfaceInputcallbacks forwarders;
  forwarders.on_key = [this](input::Key_code key, input::Key_action action) {
    if (input_callbacks.on_key) input_callbacks.on_key(key, action);
  };
  forwarders.on_cursor = [this](double x, double y) {
    if (input_callbacks.on_cursor) input_callbacks.on_cursor(x, y);
  };
  forwarders.on_mouse_button = [this](input::Mouse_Code button, input::Key_action action) {
    if (input_callbacks.on_mouse_button) input_callbacks.on_mouse_button(button, action);
  };
  forwarders.on_scroll = [this](double x, double y) {
    if (input_callbacks.on_scroll) input_callbacks.on_scroll(x, y);
  };
  forwarders.on_char = [this](std::uint32_t code) {
    if (input_callbacks.on_char) input_callbacks.on_char(code);
  };
  surface->add_input_callbacks_id(forwarders);
  log_info("Add Input callbacks");
}

void WindowService::set_window_callbacks(const WindowCallbacks& callbacks) { window_callbacks = callbacks; }

void WindowService::set_input_callbacks(const backend::SurfaceInputcallbacks& callbacks) {
  input_callbacks = callbacks;
}

backend::TransformPipe* WindowService::surface_pipe() { return main_window->pipe; }

bool WindowService::is_full_screen() {
  // surface() is null until the first frame, so before then this reports false and set_full_screen
  // does nothing.
  auto* surface = main_window->screen->surface();
  return surface != nullptr && surface->is_full_screen();
}

void WindowService::set_full_screen(bool full) {
  if (auto* surface = main_window->screen->surface()) surface->set_full_screen(full);
}

}  // namespace internal
}  // namespace corvan::k5
