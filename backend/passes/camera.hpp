#pragma once
// The camera record of the render back end: a plain value that the engine's
// camera synchronisation writes every frame and the passes copy per frame.

#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "foundation/image.hpp"

namespace corvan::backend {

struct Camera {
  double fovy = 45.0;
  double near_plane = 1.0;
  double far_plane = 200.0;
  glm::vec3 up_vector{0.0f, 1.0f, 0.0f};
  glm::vec3 front_vector{0.0f, 0.0f, 1.0f};
  utils::ImgSize dimension{800, 800};
  glm::vec3 position{0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f, 1.0f, 1.0f};
  // glm keeps x, y, z, w in memory; identity until the engine writes one.
  glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
  bool capture_enabled = true;
  std::uint32_t id = 0;
};

}  // namespace corvan::backend
