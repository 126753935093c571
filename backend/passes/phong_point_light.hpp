#pragma once
// The point-light pass: its 64-byte light record, the binder of the
// "Phong Point" shaders and the execute function of one light's pass.

#include <glm/vec3.hpp>
#include <memory>

#include "backend/device/command_list.hpp"
#include "backend/passes/ambient_binder.hpp"
#include "backend/passes/camera.hpp"
#include "backend/passes/phong_light_binder.hpp"

namespace corvan::backend {

// Uploaded unchanged as the pixel shader's light block. `direction` only
// aims the light view; the light shines in every direction, weakened by
// 1 / (constant + linear d + quadratic d^2).
struct PointLightRecord {
  glm::vec3 position{0.0f, 0.0f, 0.0f};
  float intensity = 0.0f;
  glm::vec3 color{0.0f, 0.0f, 0.0f};
  float constant_factor = 1.0f;
  glm::vec3 direction{0.0f, 0.0f, -1.0f};
  float linear_factor = 0.0f;
  float quadratic_factor = 0.0f;
  float reserved_0 = 0.0f;
  float reserved_1 = 0.0f;
  float reserved_2 = 0.0f;
};
static_assert(sizeof(PointLightRecord) == 64);

extern template class PhongLightBinder<PointLightRecord, 2>;

class PhongPointLight final : public PhongLightBinder<PointLightRecord, 2> {
 public:
  using Light = PointLightRecord;
  using PhongLightBinder::PhongLightBinder;
};

ExecFunction create_point_light_exec_queue(const PhongPointLight::Light& light, const Camera& camera,
                                           const std::shared_ptr<Texture>& shadow_texture,
                                           const std::shared_ptr<Sampler>& shadow_sampler,
                                           std::shared_ptr<PhongPointLight> binder,
                                           const std::shared_ptr<CommandList>& commands);

}  // namespace corvan::backend
