#pragma once
// The application object: COM, the render back end in the engine's slot, the
// main window and the application controller, built in this order and torn
// down in the reverse.

#include <memory>
#include <string_view>

#include "app/app_controller.hpp"
#include "app/main_window.hpp"

namespace corvan::k5 {

class App {
 public:
  explicit App(std::string_view title = kMainWindowTitle);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The main loop; returns when it has stopped.
  void run();

  AppController& controller() { return controller_; }
  PrimarySurfaceContext& main_window() { return main_window_; }

 private:
  struct ComGuard {
    ComGuard();
    ~ComGuard();
  };
  struct BackendGuard {
    BackendGuard();
    ~BackendGuard();
    backend::BackendContext* backend;
  };

  ComGuard com_;
  BackendGuard backend_;
  PrimarySurfaceContext main_window_;
  AppController controller_;
};

}  // namespace corvan::k5
