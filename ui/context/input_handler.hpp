#pragma once
// How the user interface reaches the main window: the window's input and its
// full-screen switch. The application controller implements it.

#include "backend/device/surface_context.hpp"

namespace corvan::k5::ui_context {

class InputHandler {
 public:
  virtual ~InputHandler() = default;
  // Installs the one set of callbacks that receives the window's input,
  // replacing a previous set.
  virtual void set_input_callbacks(const backend::SurfaceInputcallbacks& callbacks) = 0;
  virtual bool is_full_screen() = 0;
  virtual void set_full_screen(bool full) = 0;
};

}  // namespace corvan::k5::ui_context
