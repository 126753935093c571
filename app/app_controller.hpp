#pragma once
// The application controller: builds the engine controller, the editor back
// end and the user interface around the main-window service, wires the close
// button, fills the default scene, and tears the three down in reverse.

#include <memory>

#include "app/app_backend.hpp"
#include "app/engine_controller.hpp"
#include "ui/context/ui_context.hpp"
#include "ui/services/window_service.hpp"

namespace corvan::k5 {

class AppController {
 public:
  explicit AppController(const std::shared_ptr<IWindowService>& window_service);
  ~AppController();
  AppController(const AppController&) = delete;
  AppController& operator=(const AppController&) = delete;

  // The main loop; returns when it has stopped.
  void run();

  IWindowService& window() { return *window_service; }
  EngineController& engine_controller() { return engine; }
  AppBackend& backend() { return app_backend; }
  UIContext& ui_context() { return ui; }

 private:
  std::shared_ptr<IWindowService> window_service;
  EngineController engine;
  AppBackend app_backend;
  UIContext ui;
};

}  // namespace corvan::k5
