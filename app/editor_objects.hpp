#pragma once
// The builders of the editor's ready-made objects: its fixed view objects
// (main camera, window screen, editor pipe with the selection filter) and the
// cubes, cones, spheres, planes and lights the creation tasks add.

#include <functional>
#include <memory>

namespace corvan::backend {
class Material;
class MaterialManager;
}  // namespace corvan::backend

namespace corvan::engine {
class IGameObject;
class Scene;
class SystemManager;
class SelectionFilter;
class CameraComponent;
class ScreenComponent;
}  // namespace corvan::engine

namespace corvan::k5 {

class SceneHost;

using GameObjectPtr = std::shared_ptr<engine::IGameObject>;

// The editor's handle on the engine controller's scene host.
class SceneModel {
 public:
  explicit SceneModel(SceneHost& host) : host(host) {}
  SceneHost& host;
};

// The material "Default" of every mesh object the editor makes, created in
// the engine controller's material manager on first use.
class DefaultMaterialSource {
 public:
  explicit DefaultMaterialSource(std::function<backend::MaterialManager&()> manager);
  backend::Material* default_material();

  std::function<backend::MaterialManager&()> manager;

 private:
  backend::Material* default_material_ = nullptr;
};

// The editor's three fixed objects.
struct DefaultObjects {
  GameObjectPtr camera;  // "Main Camera"
  GameObjectPtr pipe;    // "Editor Pipe"
  GameObjectPtr screen;  // "Window Screen"
};

class EditorViewFactory {
 public:
  EditorViewFactory(SceneModel* scene_model, engine::SystemManager* systems)
      : scene_model(scene_model), systems(systems) {}

  GameObjectPtr create_main_camera(int width, int height);
  GameObjectPtr create_window_screen();
  // Makes the selection filter on the render system and hands it to the pipe.
  GameObjectPtr create_editor_pipe(const std::shared_ptr<engine::CameraComponent>& camera,
                                   const std::shared_ptr<engine::ScreenComponent>& screen);

  SceneModel* scene_model;
  engine::SystemManager* systems;
  std::weak_ptr<engine::SelectionFilter> selection_filter;  // owned by the pipe
};

class EditorObjects {
 public:
  EditorObjects(SceneModel* scene_model, DefaultMaterialSource* material_source)
      : scene_model(scene_model), material_source(material_source) {}

  GameObjectPtr create_cube();
  GameObjectPtr create_cone();
  GameObjectPtr create_sphere();
  GameObjectPtr create_plane();
  GameObjectPtr create_dir_light();
  GameObjectPtr create_spot_light();
  // The default scene: a cube, and a spot light in front of it.
  void add_default_objects();

  SceneModel* scene_model;
  DefaultMaterialSource* material_source;
};

}  // namespace corvan::k5
