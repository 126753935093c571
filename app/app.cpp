/*
 * Starts the HAL runtime, installs a new render back end in the engine's slot, and builds the main
 * window and the controller on it.
 */
#include "app/app.hpp"

#include "backend/scene/render_backend.hpp"
#include "engine/scene/backend_slot.hpp"
#include "foundation/com_runtime.hpp"
#include "foundation/log.hpp"

namespace corvan::k5 {

App::ComGuard::ComGuard() {
  if (!hal::init_runtime()) log_warn("Cannot Initialize Hal Runtime");
}

App::ComGuard::~ComGuard() {
  if (!hal::shutdown_runtime()) log_warn("Hal Shutdown Result False");
}

App::BackendGuard::BackendGuard() {
  auto root = backend::create_backend();
  // Read before the hand-off; the slot is reset only after the window and controller, declared
  // later, are destroyed.
  backend = root.get();
  engine::set_backend(root);
}

App::BackendGuard::~BackendGuard() { engine::reset_backend(); }

App::App(std::string_view title)
    : main_window_(backend_.backend, title), controller_(std::make_shared<internal::WindowService>(&main_window_)) {}

App::~App() = default;

void App::run() { controller_.run(); }

}  // namespace corvan::k5
