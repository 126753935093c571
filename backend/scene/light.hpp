#pragma once
// The light record of the render back end. Field names are the ones the
// workspace saves ("Color", "Intensity", ...).

#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace corvan::backend {

struct Light {
  glm::vec3 Color{0.0f, 0.0f, 0.0f};
  float Intensity = 1.0f;
  std::int32_t Type = 0;
  glm::vec3 position{0.0f, 0.0f, 0.0f};
  glm::vec3 scale{0.0f, 0.0f, 0.0f};
  glm::quat orientation{0.0f, 0.0f, 0.0f, 0.0f};  // w, x, y, z arguments: all zero
  glm::vec3 Direction{0.0f, 0.0f, 1.0f};
  float ConstantFactor = 0.1f;
  float LinearFactor = 1.0f;
  float QuadraticFactor = 0.0f;
  float Cutoff = 30.0f;
  float OuterCutoff = 45.0f;
  bool LightON = true;
  bool ShadowEnabled = true;
  std::uint32_t id = 0;
};

}  // namespace corvan::backend
