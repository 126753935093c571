#pragma once
// Registers one set of forwarders on the main window at once and forwards the
// window's events to a target set that is given later (the UI back end
// filter's). Events before the target is set are dropped.

#include <memory>
#include <optional>

#include "backend/device/surface_context.hpp"

namespace corvan::k5::ui_context {

class InputHandler;

class SimpleInputRedirector {
 public:
  // The handler is not owned and must outlive the redirector.
  explicit SimpleInputRedirector(InputHandler* handler);
  // The forwarders are replaced by callbacks that do nothing, and those still
  // held by the window find no target: no event reaches a destroyed UI.
  ~SimpleInputRedirector();
  SimpleInputRedirector(const SimpleInputRedirector&) = delete;
  SimpleInputRedirector& operator=(const SimpleInputRedirector&) = delete;

  // Registers the five forwarders on the handler.
  void init_callbacks();
  // Replaces the target's five functions; an empty function drops its kind.
  void set_target(const backend::SurfaceInputcallbacks& target);
  bool has_target() const { return state_->target.has_value(); }

 private:
  struct State {
    std::optional<backend::SurfaceInputcallbacks> target;
  };
  InputHandler* handler_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  bool registered_ = false;
};

}  // namespace corvan::k5::ui_context
