#pragma once
// Looks into the editor's scene for what the widgets show and move.

#include <memory>

namespace corvan::engine {
class IGameObject;
class Scene;
}  // namespace corvan::engine

namespace corvan::k5 {

class IAppService;

// The editor's scene reached through the application service; null without
// service, back end or scene.
engine::Scene* editor_scene_of(IAppService* service);

// Whether the object is one of the scene's objects, at any depth. A widget
// that keeps an object checks this before it acts on it: a removed object
// may still be alive elsewhere.
bool scene_contains(const engine::Scene& scene, const engine::IGameObject* object);
// The object while it is still in the scene; null when it left it or when
// there is no scene.
std::shared_ptr<engine::IGameObject> still_in_scene(const engine::Scene* scene,
                                                    std::shared_ptr<engine::IGameObject> object);

// The camera object whose pipe feeds the screen object's screen; empty when
// no pipe does.
std::shared_ptr<engine::IGameObject> find_screen_camera(engine::Scene& scene, const engine::IGameObject& screen);

}  // namespace corvan::k5
