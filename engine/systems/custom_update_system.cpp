/*
 * Calls init on every gathered custom component whenever the list changes, and update on each one
 * every processed frame.
 */
#include "engine/systems/frame_systems.hpp"

namespace corvan::engine {

CustomUpdateSystem::CustomUpdateSystem(Scene& scene)
    : SubSystem<PackTuple<CustomComponent>>([&scene]() -> Scene& { return scene; }, std::nullopt) {}

void CustomUpdateSystem::process(List& list) {
  for (auto& [component] : list) component->update();
}

void CustomUpdateSystem::on_list_changed(List& list) {
  for (auto& [component] : list) component->init();
}

}  // namespace corvan::engine
