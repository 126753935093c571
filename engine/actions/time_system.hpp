#pragma once
// Time systems: every action (or action sequence) of the scene, advanced
// once per frame by the time measured since the previous frame.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/actions/action_component.hpp"
#include "engine/scene/engine_clock.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/system_manager.hpp"
#include "engine/systems/scene_query.hpp"

namespace corvan::engine::action {

template <class T>
class TimeSystem : public System, public PackTuple<T> {
 public:
  explicit TimeSystem(const SceneHandle& scene) : scene_(scene), last_tick_(steady_now_ns()) {}

  // Replaces the list with the first T of every object of the scene, in
  // depth-first pre-order.
  void gather() {
    Scene& scene = scene_();
    std::vector<std::shared_ptr<T>> found;
    auto visit = [&found](const std::shared_ptr<IGameObject>& object) {
      if (auto component = object->get_component<T>()) found.push_back(std::move(component));
    };
    scene_query::walk(scene.roots, visit);
    components = std::move(found);
  }

  // Every listed component advances by the time since the last update; the
  // first update only starts the clock's count.
  void update() {
    if (!started_) {
      started_ = true;
      last_tick_ = steady_now_ns();
    }
    const std::int64_t now = steady_now_ns();
    const double dt = static_cast<double>(now - last_tick_) / 1'000'000.0;
    for (const auto& component : components) component->update(dt);
    last_tick_ = now;
  }

  std::vector<std::shared_ptr<T>> components;

 private:
  SceneHandle scene_;
  std::int64_t last_tick_;
  bool started_ = false;
};

}  // namespace corvan::engine::action
