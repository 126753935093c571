/*
 * Builds the engine controller, editor back end and user interface around a window service, in
 * member order. It then wires the window's close button, the back end's access to the UI service
 * and frame-failure notices, and fills the editor scene last.
 */
#include "app/app_controller.hpp"

#include "app/std_widget_loader.hpp"
#include "ui/context/input_handler.hpp"
#include "ui/context/ui_service.hpp"

namespace corvan::k5 {

namespace {

// The user interface's access to the main window, through its service.
class SurfaceInpHandler final : public ui_context::InputHandler {
 public:
  explicit SurfaceInpHandler(IWindowService* window) : window_(window) {}
  // Each call forwards to the window service, which must outlive this handler.
  void set_input_callbacks(const backend::SurfaceInputcallbacks& callbacks) override {
    window_->set_input_callbacks(callbacks);
  }
  bool is_full_screen() override { return window_->is_full_screen(); }
  void set_full_screen(bool full) override { window_->set_full_screen(full); }

 private:
  IWindowService* window_;
};

UIContextInfo ui_info(IWindowService& window, AppBackend& backend) {
  return editor_ui_info(window.surface_pipe(), backend, std::make_shared<SurfaceInpHandler>(&window));
}

}  // namespace

AppController::AppController(const std::shared_ptr<IWindowService>& service)
    : window_service(service), engine(), app_backend(&engine), ui(ui_info(*window_service, app_backend)) {
  WindowCallbacks callbacks;
  callbacks.reserved_a = [] {};
  callbacks.reserved_b = [] {};
  callbacks.on_close = [this] { app_backend.close_button_triggered(); };
  window_service->set_window_callbacks(callbacks);
  app_backend.set_ui_service_getter([this]() -> ui::IService& { return ui.ui_service(); });
  // A failed frame shows an OK-only notice whose answer is ignored.
  engine.on_frame_failure = [this](const std::string& message) {
    ui::NotificationInfo info;
    info.title = "Error";
    info.message = "Frame Failed: " + message;
    info.confirm_label = "OK";
    ui.ui_service().show_notification(info, [](bool) {});
  };
  // Runs only once the UI and the service getter exist, as init_editor needs.
  app_backend.init_editor();
}

AppController::~AppController() = default;

void AppController::run() { engine.run(); }

}  // namespace corvan::k5
