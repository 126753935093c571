#include "app/engine_controller.hpp"

#include <deque>
#include <thread>

#include "engine/systems/frame_systems.hpp"
#include "foundation/exception_text.hpp"
#include "foundation/log.hpp"
#include "foundation/steady_clock.hpp"

namespace corvan::k5 {

namespace {

// The scene reports its changes to nobody: the host keeps no reference to it.
class ObjObserver final : public engine::scene_::IObjObserver {
 public:
  ~ObjObserver() override = default;
  void on_add(const std::shared_ptr<engine::IGameObject>&) override {}
  void on_remove(const std::shared_ptr<engine::IGameObject>&) override {}
};

std::weak_ptr<engine::scene_::IObjObserver> make_observer() {
  const std::shared_ptr<engine::scene_::IObjObserver> observer = std::make_shared<ObjObserver>();
  return observer;
}

constexpr std::int64_t kFrameNs = 15'000'000;

}  // namespace

SceneHost::SceneHost(std::function<void()> on_change_callback)
    : scene(make_observer()), on_change(std::move(on_change_callback)) {}

std::shared_ptr<engine::IGameObject> SceneHost::create_object(std::string_view name) {
  auto object = scene.create_obj();
  object->set_name(std::string(name));
  return object;
}

void SceneHost::add_object(const std::shared_ptr<engine::IGameObject>& object,
                           const std::shared_ptr<engine::IGameObject>& parent) {
  scene.add_obj(object, parent);
  if (on_change) on_change();
}

std::shared_ptr<engine::IGameObject> SceneHost::find_object(std::string_view name) {
  std::deque<std::shared_ptr<engine::IGameObject>> queue(scene.roots.begin(), scene.roots.end());
  while (!queue.empty()) {
    auto object = std::move(queue.front());
    queue.pop_front();
    if (object->get_name() == name) return object;
    for (const auto& child : object->children_view()) queue.push_back(child);
  }
  return nullptr;
}

bool SceneHost::remove_object(const std::shared_ptr<engine::IGameObject>& object) { return scene.remove_obj(object); }

namespace {
// The custom-update system is driven through its sub-system over the custom
// components, whose init and update it does not hide.
engine::SubSystem<engine::PackTuple<engine::CustomComponent>>& custom_updates(engine::SystemManager& systems) {
  return *systems.get_system<engine::CustomUpdateSystem>();
}
}  // namespace

EngineController::EngineController()
    : materials(), initialized(false), scene([this] {
        if (initialized) scene_changed = true;
      }) {
  systems.add_system(std::make_unique<engine::RenderSystem>(scene.scene));
  systems.add_system(std::make_unique<engine::CustomUpdateSystem>(scene.scene));
  systems.add_system(std::make_unique<engine::InputPollSystem>());
  systems.add_system(std::make_unique<engine::ActionSystem>(scene.scene));

  systems.get_system<engine::InputPollSystem>()->init();
  custom_updates(systems).init();
  systems.get_system<engine::RenderSystem>()->init();
  systems.get_system<engine::ActionSystem>()->init();
  initialized = true;
}

EngineController::~EngineController() = default;

void EngineController::refresh_systems() {
  custom_updates(systems).init();
  systems.get_system<engine::ActionSystem>()->reset();
  scene_changed = false;
}

void EngineController::tick() {
  // Each step on its own: a system that throws must not keep the others
  // (the rendering, which shows the failure to the user) from running.
  // Objects added since the last frame (creation tasks, a loaded workspace)
  // join the custom-update and action systems before they run.
  run_step([this] {
    if (scene_changed) refresh_systems();
  });
  run_step([this] { systems.get_system<engine::InputPollSystem>()->update(); });
  run_step([this] { custom_updates(systems).update(); });
  run_step([this] { systems.get_system<engine::RenderSystem>()->update(); });
  run_step([this] { systems.get_system<engine::ActionSystem>()->update(); });
}

void EngineController::run() {
  std::int64_t start = utils::steady_now_ns();
  average_ms_ = 0.0f;
  while (!stop_requested) {
    run_frame();
    const std::int64_t due = start + kFrameNs;
    for (std::int64_t now = utils::steady_now_ns(); now < due; now = utils::steady_now_ns()) {
      sleep_for(std::chrono::nanoseconds(due - now));
    }
    const std::int64_t end = utils::steady_now_ns();
    const float sample = static_cast<float>(end - start) / 1000000.0f;
    average_ms_ = sample * 1.0f / 4.0f + average_ms_ * 3.0f / 4.0f;
    start = end;
  }
  log_info("Average Duration {}", average_ms_);
}

void EngineController::stop() { stop_requested = true; }

void EngineController::run_frame() { tick(); }

template <class Step>
void EngineController::run_step(Step&& step) {
  try {
    step();
  } catch (...) {
    // One failing frame must not end the editor: the next frame may well
    // succeed, and the user keeps the chance to save.
    report_frame_failure(std::current_exception());
  }
}

void EngineController::report_frame_failure(const std::exception_ptr& failure) {
  std::string text = utils::exception_text(failure);
  // A cause that repeats every frame is told once, not 66 times a second.
  if (!reported_failures_.insert(text).second) return;
  log_error("Frame Failed: {}", text);
  if (on_frame_failure) {
    try {
      on_frame_failure(text);
    } catch (const std::exception& error) {
      log_error("Frame Failure Report Failed: {}", error.what());
    }
  }
}

}  // namespace corvan::k5
