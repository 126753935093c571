/*
 * Wraps a shared Window and routes its callbacks into the surface: resize and close go to one
 * callback each, and input events go to every registered set of input callbacks. The constructor
 * installs seven lambdas that capture this, and the destructor clears them, so the window never
 * calls into a surface that has gone. The other calls pass straight through to the window.
 */
#include "backend/device/surface_context.hpp"

#include <spdlog/logger.h>

#include "foundation/loggers.hpp"

namespace corvan::backend {

SurfaceContext::SurfaceContext(const std::shared_ptr<Window>& window_) : window(window_) {
  window->on_resize = [this](const utils::ImgSize& size) {
    // The window's size is cast to unsigned on the way in, then goes through notify_resize, so it
    // is logged like any other resize.
    notify_resize(SurfaceSize{static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)});
  };
  window->on_close = [this] {
    // Without a close callback, the window's close report is dropped.
    if (on_close) on_close();
  };
  window->on_key = [this](input::Key_code code, input::Key_action action) {
    fan_out(&SurfaceInputcallbacks::on_key, code, action);
  };
  window->on_mouse_button = [this](input::Mouse_Code button, input::Key_action action) {
    fan_out(&SurfaceInputcallbacks::on_mouse_button, button, action);
  };
  window->on_cursor = [this](double x, double y) { fan_out(&SurfaceInputcallbacks::on_cursor, x, y); };
  window->on_char = [this](std::uint32_t character) { fan_out(&SurfaceInputcallbacks::on_char, character); };
  window->on_scroll = [this](double x, double y) { fan_out(&SurfaceInputcallbacks::on_scroll, x, y); };
}

SurfaceContext::~SurfaceContext() {
  // The window's callbacks point at this surface, and destroying the window
  // reports a close while it lives: cut them first, so nothing reaches a
  // member of the surface that is already gone and no close comes out of
  // the destruction.
  window->on_resize = nullptr;
  window->on_close = nullptr;
  window->on_key = nullptr;
  window->on_mouse_button = nullptr;
  window->on_cursor = nullptr;
  window->on_char = nullptr;
  window->on_scroll = nullptr;
}

template <class Member, class... Args>
void SurfaceContext::fan_out(Member member, Args... args) {
  // Every registered set sees every event, in registration order.
  for (std::size_t i = 0; i < input_callbacks.size(); ++i) {
    const auto& callback = input_callbacks[i].*member;
    if (callback) callback(args...);
  }
}

void SurfaceContext::request_close() {
  window->request_close();
  // The flag is set after the window is asked, and it is the only thing is_closed reads.
  closed = 1;
}

void SurfaceContext::add_input_callbacks(const SurfaceInputcallbacks& callbacks) {
  input_callbacks.push_back(callbacks);
}

std::uint32_t SurfaceContext::add_input_callbacks_id(const SurfaceInputcallbacks& callbacks) {
  input_callbacks.push_back(callbacks);
  return static_cast<std::uint32_t>(input_callbacks.size() - 1);
}

void SurfaceContext::remove_input_callbacks(const std::uint32_t& id) {
  if (id >= input_callbacks.size()) return;  // names no set
  // Erasing shifts later sets down one place: with sets 0, 1 and 2, removing 0 moves the third set
  // to position 1, and a later remove of id 2 is ignored.
  input_callbacks.erase(input_callbacks.begin() + id);
}

void SurfaceContext::set_resize_callback(const std::function<void(SurfaceSize)>& callback) { on_resize = callback; }

void SurfaceContext::set_close_callback(const std::function<bool()>& callback) { on_close = callback; }

SurfaceSize SurfaceContext::client_size() const {
  const utils::ImgSize size = window->client_size();
  return SurfaceSize{static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)};
}

void SurfaceContext::set_full_screen(bool full) { window->set_full_screen(full); }

bool SurfaceContext::is_full_screen() const { return window->is_full_screen(); }

void SurfaceContext::set_borderless(bool full) { window->set_borderless(full); }

bool SurfaceContext::is_borderless() const { return window->is_full_screen(); }

void SurfaceContext::notify_resize(const SurfaceSize& size) {
  device_logger()->info("Window Surface Resize {} {}", size.width, size.height);
  if (on_resize) on_resize(size);
}

HWND SurfaceContext::native_handle() const { return window->handle; }

std::unique_ptr<SurfaceContext> create_surface_context(const SurfaceDesc& desc) {
  // A title of "Viewer" gives the class name "Viewer_class".
  const std::string class_name = desc.title + "_class";
  auto window = std::make_shared<Window>(class_name, desc.title, utils::ImgSize{desc.width, desc.height});
  if (desc.icon) window->set_icon(*desc.icon);
  // The surface shares the window it is handed; the local pointer is the only other owner and ends
  // here.
  return std::make_unique<SurfaceContext>(window);
}

}  // namespace corvan::backend
