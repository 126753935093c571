/*
 * SetUp builds the scene and its render system first. It then adds a camera object with a
 * transform, a kSize-square screen, and a pipe object that links the camera to the screen.
 * TearDown releases all of these, the render system before the scene, and only then lets
 * BackendTest shut down, so no resource the fixture holds outlives the back end. Tests place
 * objects with add or add_drawable and call render_system->init themselves. They advance with
 * frames or frames_until and read pixels through read_screen and pixel, using pixel_of to find
 * where a world point lands.
 */
#pragma once
// A scene with a camera, a texture screen and a pipe between them, drawn by
// the engine's render system through a real back end; helpers to add
// coloured objects, run frames and read the screen back.

#include <functional>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <string>
#include <vector>

#include "backend/device/texture_manager.hpp"
#include "backend/passes/draw_pass.hpp"
#include "backend/scene/material.hpp"
#include "backend/scene/material_manager.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "backend_fixture.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/pipe_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/scene/scene.hpp"
#include "engine/selection/axis_gizmo.hpp"
#include "engine/systems/frame_systems.hpp"
#include "engine/systems/render_system_impl.hpp"

namespace corvan::engine::testing {

using Rgba = std::array<std::uint8_t, 4>;

namespace colours {
// Colours as RGBA in the 0 to 1 range, all fully opaque, used as ambient material colours.
inline const glm::vec4 kRed{1, 0, 0, 1};
inline const glm::vec4 kGreen{0, 1, 0, 1};
inline const glm::vec4 kBlue{0, 0, 1, 1};
}  // namespace colours

class SceneRenderTest : public BackendTest {
 protected:
  // The camera and the screen share this size in pixels, so one projection serves both.
  static constexpr std::uint32_t kSize = 400;

  void SetUp() override {
    BackendTest::SetUp();
    // The scene has no observer.
    scene = std::make_unique<Scene>(std::weak_ptr<scene_::IObjObserver>());
    // Built on the scene before any object is added. Each test calls init itself once its objects
    // are in place.
    render_system = std::make_unique<RenderSystem>(*scene);
    camera_object = add("camera");
    // The camera component is added to its own object, which also gets the transform that tests
    // move.
    camera = std::make_shared<CameraComponent>(kSize, kSize);
    camera_object->add_component(camera);
    camera_transform = camera_object->add_component<TranslationComponent>();
    screen = std::make_shared<ScreenComponent>(static_cast<float>(kSize), static_cast<float>(kSize));
    // The pipe links the camera's picture to the screen; it sits on an object of its own.
    pipe = std::make_shared<PipeComponent>(camera, screen);
    auto pipe_object = add("pipe");
    pipe_object->add_component(pipe);
  }
  void TearDown() override {
    // The render system is reset first because it was built on the scene.
    render_system.reset();
    scene.reset();
    pipe.reset();
    screen.reset();
    camera.reset();
    camera_transform.reset();
    camera_object.reset();
    BackendTest::TearDown();
  }

  std::shared_ptr<IGameObject> add(const std::string& name, const std::shared_ptr<IGameObject>& parent = nullptr) {
    auto object = scene->create_obj();
    object->set_name(name);
    scene->add_obj(object, parent);
    return object;
  }

  backend::Material* material(const glm::vec4& colour) {
    // Each call makes a new default material named "test" and sets the colour as its ambient.
    auto* made = backend::create_default_material(get_backend()->material_manager(), "test");
    made->set_ambient(colour);
    return made;
  }
  std::shared_ptr<backend::MeshWrapper> cube(float half = 0.5f) {
    // A cube of the given half size, with one segment along each axis.
    return backend::create_cube(*immediate(), {half, half, half}, {1, 1, 1});
  }

  // A drawable object at `position` with a material per colour and the meshes.
  std::shared_ptr<IGameObject> add_drawable(const std::string& name, const glm::vec3& position,
                                            const std::vector<glm::vec4>& colours,
                                            std::vector<std::shared_ptr<backend::MeshWrapper>> meshes) {
    auto object = add(name);
    object->add_component<GraphicsComponent>();
    auto materials = object->add_component<MaterialComponent>();
    // One material per colour. An empty colours list leaves the object with no material at all.
    for (const auto& colour : colours) materials->materials().push_back(material(colour));
    *object->add_component<MeshComponent>()->meshes = std::move(meshes);
    object->add_component<TranslationComponent>()->translate = position;
    return object;
  }

  // Where a world point shows on the screen, in pixels from the top left.
  std::array<std::uint32_t, 2> pixel_of(const glm::vec3& point) const {
    // An identity transform means the point is used as a world position directly.
    const backend::SRT identity{};
    const glm::vec4 clip =
        backend::draw::clip_matrix(identity, make_overlay_camera(camera->get_record())) * glm::vec4(point, 1.0f);
    // Dividing by w gives normalised coordinates in -1 to 1 for points in view.
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    // x maps from -1 to 1 onto 0 to kSize, and y is flipped because rows count down from the top.
    // Example: ndc (0.5, 0.5) gives x = 1.5 * 0.5 * 400 = 300 and y = 0.5 * 0.5 * 400 = 100.
    return {static_cast<std::uint32_t>((ndc.x + 1.0f) * 0.5f * kSize),
            static_cast<std::uint32_t>((1.0f - ndc.y) * 0.5f * kSize)};
  }

  std::unique_ptr<utils::Image<>> read_texture(const std::shared_ptr<backend::Texture>& texture) {
    // With no texture, or an empty read-back, the result is null, and callers have to treat that
    // as no picture.
    if (!texture) return nullptr;
    // Only mip level 0 is read.
    auto images = immediate()->read_texture(texture->levels.at(0).view);
    if (images.empty()) return nullptr;
    return std::move(images.front());
  }
  std::unique_ptr<utils::Image<>> read_screen() { return read_texture(screen->get_texture()); }

  static Rgba pixel(const utils::Image<>& image, std::array<std::uint32_t, 2> at) {
    return read_pixel_rgba(image, at[0], at[1]);
  }

  // Runs frames until `done` holds for the screen's picture (at most `limit`).
  bool frames_until(const std::function<bool(const utils::Image<>&)>& done, int limit = 30) {
    // Each try runs one update and then one read-back. A null image never meets the condition.
    for (int i = 0; i < limit; ++i) {
      render_system->update();
      const auto image = read_screen();
      if (image && done(*image)) return true;
    }
    // Returns false once limit updates have run without done holding, 30 by default.
    return false;
  }
  void frames(int count) {
    // Runs updates without reading back.
    for (int i = 0; i < count; ++i) render_system->update();
  }

  std::unique_ptr<Scene> scene;
  std::unique_ptr<RenderSystem> render_system;
  std::shared_ptr<IGameObject> camera_object;
  std::shared_ptr<CameraComponent> camera;
  std::shared_ptr<TranslationComponent> camera_transform;
  std::shared_ptr<ScreenComponent> screen;
  std::shared_ptr<PipeComponent> pipe;
};

// The dominant colour of a pixel: which channels are clearly lit.
inline bool is_colour(const Rgba& pixel, bool red, bool green, bool blue) {
  // A channel above 128 is lit and one below 64 is dark; values from 64 to 128 pass neither test.
  // Example: 200 is on, 30 is off, and 100 fails whichever is asked for.
  const auto on = [](std::uint8_t value) { return value > 128; };
  const auto off = [](std::uint8_t value) { return value < 64; };
  return (red ? on(pixel[0]) : off(pixel[0])) && (green ? on(pixel[1]) : off(pixel[1])) &&
         (blue ? on(pixel[2]) : off(pixel[2]));
}

}  // namespace corvan::engine::testing
