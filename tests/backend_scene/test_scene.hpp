#pragma once
// A small scene on a render back end: one camera looking at quads in flat
// ambient colours, a texture-mode screen and a pipe joining them, and the
// per-frame hand-over of the draws.

#include <array>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <vector>

#include "backend/scene/material_manager.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "backend/scene/render_backend.hpp"
#include "scene_fixture.hpp"

namespace corvan::backend::testing {

struct Quad {
  glm::vec3 position{0.0f};
  float half_size = 1.0f;
  Material* material = nullptr;
};

class TestScene {
 public:
  // The camera sits at (0, 0, -5) looking along +z at the origin.
  TestScene(Device& device, utils::ImgSize camera_size);

  // A quad facing the camera with its own ambient colour.
  void add_quad(glm::vec3 position, float half_size, glm::vec4 ambient);
  // Hands the quads to the back end and renders one frame.
  void frame();
  void frames(int count) {
    for (int i = 0; i < count; ++i) frame();
  }
  // The screen's picture (a texture-mode screen of the camera's size).
  utils::Image<> screen_picture();
  // The centre pixel of quad `index` in the screen's picture.
  std::array<float, 2> centre_of(std::size_t index);

  RenderBackend backend;
  Device* device;
  MaterialManager materials;
  std::shared_ptr<IDeviceContext<0>> immediate;
  std::shared_ptr<MeshWrapper> plane;
  std::vector<Quad> quads;
  Camera* camera = nullptr;
  Screen* screen = nullptr;
  TransformPipe* pipe = nullptr;
};

inline Rgba to_bytes(glm::vec4 colour) {
  return {static_cast<std::uint8_t>(colour.r * 255 + 0.5f), static_cast<std::uint8_t>(colour.g * 255 + 0.5f),
          static_cast<std::uint8_t>(colour.b * 255 + 0.5f), 255};
}

}  // namespace corvan::backend::testing
