#include "app/app_controller.hpp"

namespace corvan::k5 {

AppController::AppController(const std::shared_ptr<IWindowService>& service)
    : window_service(service), engine(), app_backend(&engine) {
  WindowCallbacks callbacks;
  callbacks.reserved_a = [] {};
  callbacks.reserved_b = [] {};
  callbacks.on_close = [this] { app_backend.close_button_triggered(); };
  window_service->set_window_callbacks(callbacks);
  app_backend.init_editor();
}

AppController::~AppController() = default;

void AppController::run() { engine.run(); }

}  // namespace corvan::k5
