/*
 * Builds a minimal scene on a RenderBackend: one shared plane mesh, a camera, a named screen the
 * camera's size, and a transform pipe joining them. add_quad only records a quad with its own
 * material. frame hands every quad's material, instance and mesh commands to the back end before
 * rendering, so quads must be re-sent every frame. centre_of uses the same pass projection and
 * camera view as the render to predict where a quad appears.
 */
#include "test_scene.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/passes/pass_matrices.hpp"

namespace corvan::backend::testing {

TestScene::TestScene(Device& device, utils::ImgSize camera_size)
    : backend(device), device(&device), immediate(device.create_immediate_context()) {
  // Every quad shares this single plane mesh. Its instance scale is set to half_size, which sizes
  // each quad.
  plane = create_plane(*immediate, {1.0f, 1.0f}, {1, 1});
  camera = &backend.cam_service().create().second;
  camera->dimension = camera_size;
  camera->position = {0.0f, 0.0f, -5.0f};
  auto [screen_id, screen_record] = backend.screen_service().create_named("Test Screen");
  screen = &screen_record;
  // A screen of the camera's size makes picture pixels match camera pixels, which centre_of relies
  // on.
  screen->size = {static_cast<float>(camera_size.width), static_cast<float>(camera_size.height)};
  screen->type = 0;
  pipe = &backend.transform_service().create().second;
  pipe->set_camera(*camera);
  pipe->set_screen(*screen);
}

void TestScene::add_quad(glm::vec3 position, float half_size, glm::vec4 ambient) {
  // Materials are named by index ("Quad 0", "Quad 1", and so on), so each name is unique within a
  // scene.
  Material* material = materials.create_material("default", "Quad " + std::to_string(quads.size()));
  material->set_ambient(ambient);
  quads.push_back({position, half_size, material});
}

void TestScene::frame() {
  for (const Quad& quad : quads) {
    backend.material_commands(*quad.material);
    Instance instance;
    instance.translation = {quad.position.x, quad.position.y, quad.position.z};
    instance.scale = {quad.half_size, quad.half_size, quad.half_size};
    // This is the identity rotation with w last, so the quad keeps the plane mesh's orientation.
    instance.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    backend.add_instance_commands(instance);
    backend.add_mesh_commands(plane);
  }
  backend.render_frame();
}

utils::Image<> TestScene::screen_picture() {
  auto texture = screen->output_texture();
  // If the screen has no output texture yet, an empty image comes back.
  return texture ? read_image(*device, *immediate, *texture) : utils::Image<>{};
}

std::array<float, 2> TestScene::centre_of(std::size_t index) {
  const Quad& quad = quads.at(index);
  const glm::mat4 clip = pass_projection(camera->dimension.width, camera->dimension.height) * camera_view(*camera);
  const glm::vec4 p = clip * glm::vec4(quad.position, 1.0f);
  const float x = (p.x / p.w * 0.5f + 0.5f) * static_cast<float>(camera->dimension.width);
  // The y axis is flipped because picture rows grow downwards. A point at clip (0, 0) lands at
  // (48, 32) in a 96 x 64 picture.
  const float y = (0.5f - p.y / p.w * 0.5f) * static_cast<float>(camera->dimension.height);
  return {x, y};
}

}  // namespace corvan::backend::testing
