#pragma once
// The engine's side of rendering: every frame it hands the draws of the
// visible drawable objects and the transforms of cameras, screens and lights
// to the render back end, then lets it render; and it turns a pick in a
// camera's view into the game object drawn there.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "engine/components/camera_component.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/light_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/systems/frame_systems.hpp"
#include "engine/systems/sub_system.hpp"

namespace corvan::backend {
class RenderBackend;
}

namespace corvan::engine {

namespace render {

// Hands the draws of every visible listed object to the back end and keeps,
// per frame, which object each mesh draw belongs to.
class ObjectRenderSystem
    : public SubSystem<PackObj<GraphicsComponent, MaterialComponent, MeshComponent, TranslationComponent>> {
 public:
  explicit ObjectRenderSystem(const SceneHandle& scene);

  // The object of mesh draw `index` of the previous frame: the frame whose
  // draws a pick answered in this frame was rendered from.
  std::shared_ptr<IGameObject> drawn_object(std::uint32_t index) const;

 protected:
  void process(List& list) override;

 private:
  void hand_over(backend::RenderBackend& render, const std::shared_ptr<IGameObject>& object);

  // Objects of the mesh draws of this frame and of the previous one.
  std::vector<std::shared_ptr<IGameObject>> drawn_;
  std::vector<std::shared_ptr<IGameObject>> drawn_before_;
  // Objects already reported as not drawable, so each is logged once.
  std::unordered_set<const IGameObject*> reported_;
};

class CamSyncSystem : public SubSystem<PackTuple<CameraComponent, TranslationComponent>> {
 public:
  explicit CamSyncSystem(const SceneHandle& scene);

 protected:
  void process(List& list) override;
};

class ScreenSyncSystem : public SubSystem<PackTuple<ScreenComponent, TranslationComponent>> {
 public:
  explicit ScreenSyncSystem(const SceneHandle& scene);

 protected:
  void process(List& list) override;
};

class LightSyncSystem : public SubSystem<PackTuple<LightComponent, TranslationComponent>> {
 public:
  explicit LightSyncSystem(const SceneHandle& scene);

 protected:
  void process(List& list) override;
};

}  // namespace render

class RenderSystem::Impl {
 public:
  explicit Impl(Scene& scene);

  // Gathers the drawable objects; the synchronisers fill on their period.
  void init();
  // One frame: draws, camera, screen and light transforms, then the back
  // end's frame (which may answer a pick).
  void update();
  void select_mouse_pt(const backend::Camera& camera, const utils::ImgSize& size, const std::array<float, 2>& point);
  void set_select_callback(const backend::Camera& camera, const SelectCallback& callback);

  render::ObjectRenderSystem& objects() { return objects_; }
  render::CamSyncSystem& cameras() { return cameras_; }
  render::ScreenSyncSystem& screens() { return screens_; }
  render::LightSyncSystem& lights() { return lights_; }

 private:
  void on_pick(std::optional<std::uint32_t> index, const backend::Camera& camera);

  Scene& scene_;
  render::ObjectRenderSystem objects_;
  render::CamSyncSystem cameras_;
  render::ScreenSyncSystem screens_;
  render::LightSyncSystem lights_;
  std::map<std::uint32_t, SelectCallback> select_callbacks_;
};

}  // namespace corvan::engine
