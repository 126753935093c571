/*
 * Builds editor objects in a SceneModel's host without adding them to the scene, except
 * add_default_objects, which adds a cube and a spot light. Mesh objects share one path: a mesh
 * built on a fresh immediate context of the engine backend's device, plus translation, graphics
 * and material components whose single material comes from DefaultMaterialSource.
 * EditorViewFactory makes the camera, screen and pipe of the editor view, and keeps the pipe's
 * selection filter only weakly.
 */
#include "app/editor_objects.hpp"

#include <stdexcept>

#include "app/engine_controller.hpp"
#include "backend/graph/device.hpp"
#include "backend/scene/material_manager.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "backend/scene/render_backend.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/light_component.hpp"
#include "engine/components/pipe_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/scene/backend_slot.hpp"
#include "engine/selection/selection_filter.hpp"
#include "engine/systems/frame_systems.hpp"

namespace corvan::k5 {

namespace {

using MeshBuilder = std::function<std::shared_ptr<backend::MeshWrapper>(backend::IDeviceContext<0>&)>;

// The object is created under the given name but left out of the scene, and the caller places it
// with SceneHost::add_object. The mesh gets the same name, and the material list holds the shared
// default material, so every mesh object made here points at one Material.
GameObjectPtr make_mesh_object(SceneModel* model, DefaultMaterialSource* materials, std::string_view name,
                               const MeshBuilder& build) {
  auto object = model->host.create_object(name);
  auto context = engine::get_backend()->device()->create_immediate_context();
  auto mesh = build(*context);
  mesh->mesh->name = std::string(name);
  object->add_component<engine::MeshComponent>()->meshes->push_back(mesh);
  object->add_component<engine::TranslationComponent>();
  object->add_component<engine::GraphicsComponent>();
  backend::Material* material = materials->default_material();
  object->add_component<engine::MaterialComponent>()->materials().push_back(material);
  return object;
}

GameObjectPtr make_light_object(SceneModel* model, std::string_view name) {
  // Sets zero translation and rotation and unit scale explicitly; each caller adds its own light
  // component.
  auto object = model->host.create_object(name);
  auto transform = object->add_component<engine::TranslationComponent>();
  transform->translate = {0.0f, 0.0f, 0.0f};
  transform->scale = {1.0f, 1.0f, 1.0f};
  transform->rotate = {0.0f, 0.0f, 0.0f};
  return object;
}

}  // namespace

DefaultMaterialSource::DefaultMaterialSource(std::function<backend::MaterialManager&()> manager_getter)
    : manager(std::move(manager_getter)) {}

backend::Material* DefaultMaterialSource::default_material() {
  // Created on the first call and reused on every later one; if creation yields null, the next
  // call tries again.
  if (default_material_ == nullptr) default_material_ = backend::create_default_material(manager(), "Default");
  return default_material_;
}

GameObjectPtr EditorViewFactory::create_main_camera(int width, int height) {
  auto object = scene_model->host.create_object("Main Camera");
  // The camera starts at (0, 1.9, -10); its size comes from the arguments, cast to unsigned
  // 32-bit.
  object->add_component<engine::TranslationComponent>()->translate = {0.0f, 1.9f, -10.0f};
  object->add_component(
      std::make_shared<engine::CameraComponent>(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)));
  return object;
}

GameObjectPtr EditorViewFactory::create_window_screen() {
  auto object = scene_model->host.create_object("Window Screen");
  object->add_component<engine::TranslationComponent>();
  // The screen size is fixed at 1920 by 1080, whatever the window's size; its type is set only
  // after it has joined the object.
  auto screen = std::make_shared<engine::ScreenComponent>(1920.0f, 1080.0f);
  object->add_component(screen);
  screen->set_type(0);
  return object;
}

GameObjectPtr EditorViewFactory::create_editor_pipe(const std::shared_ptr<engine::CameraComponent>& camera,
                                                    const std::shared_ptr<engine::ScreenComponent>& screen) {
  auto object = scene_model->host.create_object("Editor Pipe");
  auto pipe = std::make_shared<engine::PipeComponent>(camera, screen);
  object->add_component(pipe);
  // The filter is built over the render system, so that system must already be registered in
  // systems.
  auto* render_system = systems->get_system<engine::RenderSystem>();
  auto filter = std::make_unique<engine::SelectionFilter>(*render_system);
  // add_filter returns a weak handle; it is locked and cast down so the factory keeps a weak_ptr
  // to the same filter, which expires once the pipe drops it.
  selection_filter = std::static_pointer_cast<engine::SelectionFilter>(pipe->add_filter(std::move(filter)).lock());
  return object;
}

GameObjectPtr EditorObjects::create_cube() {
  return make_mesh_object(scene_model, material_source, "Cube", [](backend::IDeviceContext<0>& context) {
    return backend::create_cube(context, glm::vec3(1.0f, 1.0f, 1.0f), glm::ivec3(2, 2, 2));
  });
}

GameObjectPtr EditorObjects::create_cone() {
  return make_mesh_object(scene_model, material_source, "Cone", [](backend::IDeviceContext<0>& context) {
    return backend::create_cone(context, 1.0, 1.0, 32, 8);
  });
}

GameObjectPtr EditorObjects::create_sphere() {
  return make_mesh_object(scene_model, material_source, "Sphere", [](backend::IDeviceContext<0>& context) {
    return backend::create_sphere(context, 0.5, 32, 16);
  });
}

GameObjectPtr EditorObjects::create_plane() {
  auto object = make_mesh_object(scene_model, material_source, "Plane", [](backend::IDeviceContext<0>& context) {
    return backend::create_plane(context, glm::vec2(1.0f, 1.0f), glm::ivec2(2, 2));
  });
  // The plane is built as 1 by 1, so a scale of 20 makes it 20 by 20 units; these fields overwrite
  // what make_mesh_object set.
  auto transform = object->get_component<engine::TranslationComponent>();
  transform->translate = {0.0f, 0.0f, 0.0f};
  transform->scale = {20.0f, 20.0f, 20.0f};
  transform->rotate = {-1.57f, 0.0f, 0.0f};
  return object;
}

GameObjectPtr EditorObjects::create_dir_light() {
  auto object = make_light_object(scene_model, "Dir Light");
  auto light = object->add_component<engine::LightComponent>();
  light->set_type(0);
  light->set_intensity(0.7f);
  return object;
}

GameObjectPtr EditorObjects::create_spot_light() {
  auto object = make_light_object(scene_model, "Spot Light");
  auto light = object->add_component<engine::LightComponent>();
  // The inner cutoff of 30 lies inside the outer cutoff of 45, with a linear falloff of 0.025 and
  // no quadratic term.
  light->set_type(2);
  light->set_intensity(1.0f);
  light->set_linear_factor(0.025f);
  light->set_quadratic_factor(0.0f);
  light->set_outer_cutoff(45.0f);
  light->set_cutoff(30.0f);
  return object;
}

void EditorObjects::add_default_objects() {
  // A null parent puts each object at the root; each add_object runs the host's change callback,
  // which in the engine controller marks the scene changed for the next frame.
  scene_model->host.add_object(create_cube(), nullptr);
  auto light = create_spot_light();
  auto transform = light->get_component<engine::TranslationComponent>();
  // Only y and z of the translation change; x stays 0 as make_light_object left it, while rotate
  // is replaced whole.
  transform->translate.y = 0.5f;
  transform->translate.z = -2.0f;
  transform->rotate = {572.957795f, 0.0f, 0.0f};
  scene_model->host.add_object(light, nullptr);
}

}  // namespace corvan::k5
