#include "window/display_backend.hpp"

#include <atomic>
#include <mutex>
#include <vector>

#include "window/window.hpp"

namespace platform::window {

namespace {
struct Displays {
  std::mutex mutex;
  // Back ends live as long as the process: a thread may still be inside a
  // replaced one's poll().
  std::vector<std::unique_ptr<DisplayBackend>> made;
  std::atomic<DisplayBackend*> current{nullptr};
};

Displays& displays() {
  static Displays* instance = new Displays;  // never destroyed: used by thread-exit clean-up
  return *instance;
}

DisplayBackend* install(std::unique_ptr<DisplayBackend> backend) {
  Displays& all = displays();
  DisplayBackend* raw = backend.get();
  all.made.push_back(std::move(backend));
  all.current.store(raw);
  return raw;
}
}  // namespace

DisplayBackend& display() {
  Displays& all = displays();
  if (DisplayBackend* current = all.current.load()) return *current;
  std::lock_guard lock(all.mutex);
  if (DisplayBackend* current = all.current.load()) return *current;
  std::unique_ptr<DisplayBackend> chosen = make_x11_display();
  if (!chosen) chosen = make_headless_display();
  return *install(std::move(chosen));
}

}  // namespace platform::window

namespace platform::testing {

bool use_display_backend(DisplayBackendKind kind) {
  using namespace platform::window;
  // Counted before taking the displays' lock: window calls take the two locks
  // the other way round.
  const bool windows_exist = window_count() != 0;
  Displays& all = displays();
  std::lock_guard lock(all.mutex);
  if (DisplayBackend* current = all.current.load(); current && current->kind() == kind) return true;
  if (windows_exist) return false;
  for (auto& made : all.made) {
    if (made->kind() == kind) {
      all.current.store(made.get());
      return true;
    }
  }
  std::unique_ptr<DisplayBackend> backend =
      kind == DisplayBackendKind::X11 ? make_x11_display() : make_headless_display();
  if (!backend) return false;
  install(std::move(backend));
  return true;
}

DisplayBackendKind display_backend() { return platform::window::display().kind(); }

}  // namespace platform::testing
