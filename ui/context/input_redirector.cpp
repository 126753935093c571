/*
 * Registers forwarders with the InputHandler that look up the current target through a weak
 * pointer to a shared State. Because of this, the target can be set or replaced at any time after
 * registration, and events stop reaching it once the redirector and its State are gone. The
 * destructor installs do-nothing callbacks, but only if init_callbacks ran and a handler exists.
 */
#include "ui/context/input_redirector.hpp"

#include "ui/context/input_handler.hpp"

namespace corvan::k5::ui_context {

SimpleInputRedirector::SimpleInputRedirector(InputHandler* handler) : handler_(handler) {}

SimpleInputRedirector::~SimpleInputRedirector() {
  // Without a prior init_callbacks, the handler's callbacks are left as they are.
  if (!registered_ || handler_ == nullptr) return;
  backend::SurfaceInputcallbacks nothing;
  nothing.on_key = [](input::Key_code, input::Key_action) {};
  nothing.on_cursor = [](double, double) {};
  nothing.on_mouse_button = [](input::Mouse_Code, input::Key_action) {};
  nothing.on_scroll = [](double, double) {};
  nothing.on_char = [](std::uint32_t) {};
  handler_->set_input_callbacks(nothing);
}

void SimpleInputRedirector::init_callbacks() {
  const std::weak_ptr<State> weak = state_;
  // Calls the target's function of that kind while the redirector lives and
  // a target with that function is set.
  const auto relay = [weak](auto member, auto... args) {
    const auto state = weak.lock();
    if (!state || !state->target) return;
    const auto& function = (*state->target).*member;
    if (function) function(args...);
  };
  backend::SurfaceInputcallbacks forwarders;
  forwarders.on_key = [relay](input::Key_code key, input::Key_action action) {
    relay(&backend::SurfaceInputcallbacks::on_key, key, action);
  };
  forwarders.on_cursor = [relay](double x, double y) { relay(&backend::SurfaceInputcallbacks::on_cursor, x, y); };
  forwarders.on_mouse_button = [relay](input::Mouse_Code button, input::Key_action action) {
    relay(&backend::SurfaceInputcallbacks::on_mouse_button, button, action);
  };
  forwarders.on_scroll = [relay](double x, double y) { relay(&backend::SurfaceInputcallbacks::on_scroll, x, y); };
  forwarders.on_char = [relay](std::uint32_t code) { relay(&backend::SurfaceInputcallbacks::on_char, code); };
  // Replaces whatever set the handler held before; registered_ is set only after this succeeds.
  handler_->set_input_callbacks(forwarders);
  registered_ = true;
}

void SimpleInputRedirector::set_target(const backend::SurfaceInputcallbacks& target) { state_->target = target; }

}  // namespace corvan::k5::ui_context
