#pragma once
// The engine controller: the editor's material manager, the scene and the
// four frame systems, and the main loop that runs them every 15 ms until it
// is told to stop.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "backend/scene/material_manager.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/system_manager.hpp"

namespace corvan::k5 {

// The scene and its change callback. The scene is the first member, so a
// reference to the host can serve as a reference to the scene.
class SceneHost {
 public:
  explicit SceneHost(std::function<void()> on_change);
  SceneHost(const SceneHost&) = delete;
  SceneHost& operator=(const SceneHost&) = delete;

  // A new object of that name, not yet in the scene.
  std::shared_ptr<engine::IGameObject> create_object(std::string_view name);
  // Places the object under `parent` (at the root when empty or not a group)
  // and calls the change callback.
  void add_object(const std::shared_ptr<engine::IGameObject>& object,
                  const std::shared_ptr<engine::IGameObject>& parent);
  // The first object of that exact name, shallower before deeper.
  std::shared_ptr<engine::IGameObject> find_object(std::string_view name);
  bool remove_object(const std::shared_ptr<engine::IGameObject>& object);

  engine::Scene scene;
  std::function<void()> on_change;
};

class EngineController {
 public:
  // Registers the render, custom-update, input-poll and action systems and
  // initialises them in the order input-poll, custom-update, render, action.
  EngineController();
  ~EngineController();
  EngineController(const EngineController&) = delete;
  EngineController& operator=(const EngineController&) = delete;

  // One frame after another, each paced to 15 ms from its start, until a stop
  // is requested; then logs "Average Duration {}". A frame step (one
  // system's update) that throws is logged and reported through
  // `on_frame_failure`, once per distinct message; the other steps and the
  // loop go on.
  void run();
  // The loop ends after the frame in progress.
  void stop();
  // Runs the systems once more over a scene that changed since start-up, so
  // custom and action components added later take part.
  void refresh_systems();
  // The running average of the frame time in milliseconds.
  float average_frame_ms() const { return average_ms_; }
  // One frame without pacing (tests and tools drive frames themselves); a
  // failure is handled as in `run`.
  void run_frame();

  // How the loop waits for the next frame's start (tests watch the waits).
  std::function<void(std::chrono::nanoseconds)> sleep_for = [](std::chrono::nanoseconds time) {
    std::this_thread::sleep_for(time);
  };

  backend::MaterialManager materials;
  bool initialized = false;
  SceneHost scene;
  engine::SystemManager systems;
  bool scene_changed = false;
  bool stop_requested = false;
  // Called on the loop's thread with the message of a frame's failure.
  std::function<void(const std::string&)> on_frame_failure;

 private:
  void tick();
  template <class Step>
  void run_step(Step&& step);
  void report_frame_failure(const std::exception_ptr& failure);
  std::set<std::string> reported_failures_;
  float average_ms_ = 0.0f;
};

}  // namespace corvan::k5
