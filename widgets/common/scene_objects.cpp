/*
 * Answers scene questions for the widgets. Membership is a depth-first search of the root objects
 * and their children by pointer identity. A screen's camera is found by matching the screen
 * component against every pipe, then that pipe's camera component against every camera object.
 */
#include "widgets/common/scene_objects.hpp"

#include <span>

#include "engine/components/camera_component.hpp"
#include "engine/components/pipe_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/scene/scene.hpp"
#include "engine/systems/scene_query.hpp"
#include "ui/services/app_service.hpp"

namespace corvan::k5 {

namespace {
// Compares addresses only, so a different object with equal contents does not count as held.
bool holds(std::span<const std::shared_ptr<engine::IGameObject>> list, const engine::IGameObject* object) {
  for (const auto& item : list) {
    if (item.get() == object || holds(item->children_view(), object)) return true;
  }
  return false;
}
}  // namespace

bool scene_contains(const engine::Scene& scene, const engine::IGameObject* object) {
  return object != nullptr && holds(scene.roots, object);
}

std::shared_ptr<engine::IGameObject> still_in_scene(const engine::Scene* scene,
                                                    std::shared_ptr<engine::IGameObject> object) {
  // A null object fails scene_contains, so it also yields null.
  if (scene == nullptr || !scene_contains(*scene, object.get())) return nullptr;
  return object;
}

engine::Scene* editor_scene_of(IAppService* service) {
  IEditorBackend* backend = service != nullptr ? service->app_backend() : nullptr;
  return backend != nullptr ? backend->editor_scene() : nullptr;
}

std::shared_ptr<engine::IGameObject> find_screen_camera(engine::Scene& scene, const engine::IGameObject& screen) {
  const auto screen_component = screen.get_component<engine::ScreenComponent>();
  if (!screen_component) return nullptr;
  // Cameras are gathered once, before the pipe loop; the first pipe that matches both the screen
  // and a camera object wins.
  const auto cameras = engine::PackObj<engine::CameraComponent>::query(scene);
  for (const auto& pipe_object : engine::PackObj<engine::PipeComponent>::query(scene)) {
    const auto pipe = pipe_object->get_component<engine::PipeComponent>();
    if (!pipe || pipe->get_screen() != screen_component) continue;
    for (const auto& camera : cameras) {
      if (camera->get_component<engine::CameraComponent>() == pipe->get_camera()) return camera;
    }
  }
  return nullptr;
}

}  // namespace corvan::k5
