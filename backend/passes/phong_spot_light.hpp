#pragma once
// The spot-light pass: its 72-byte light record, the binder of the
// "Phong Spot" shaders and the execute function of one light's pass.

#include <glm/vec4.hpp>
#include <memory>

#include "backend/device/command_list.hpp"
#include "backend/passes/ambient_binder.hpp"
#include "backend/passes/camera.hpp"
#include "backend/passes/phong_light_binder.hpp"

namespace corvan::backend {

// Uploaded unchanged as the pixel shader's light block. Cutoff angles are in
// degrees, as the light service and saved workspaces keep them.
struct SpotLightRecord {
  glm::vec4 position{0.0f, 0.0f, 0.0f, 1.0f};   // w = 1
  glm::vec4 direction{0.0f, 0.0f, 1.0f, 1.0f};  // "Direction" rotated by the light's rotation; w = 1
  glm::vec4 color{0.0f, 0.0f, 0.0f, 1.0f};      // w = 1
  float intensity = 0.0f;
  float cutoff = 0.0f;
  float outer_cutoff = 0.0f;
  float linear_factor = 0.0f;
  float constant_factor = 0.0f;
  float quadratic_factor = 0.0f;
};
static_assert(sizeof(SpotLightRecord) == 72);

extern template class PhongLightBinder<SpotLightRecord, 2>;

class PhongSpotLight final : public PhongLightBinder<SpotLightRecord, 2> {
 public:
  using SpotLight = SpotLightRecord;
  using PhongLightBinder::PhongLightBinder;
};

// The pass body of one spot light: copies both records, shares the shadow
// texture, sampler and command list (the two may be empty) and takes the binder.
ExecFunction create_spot_light_exec_queue(const PhongSpotLight::SpotLight& light, const Camera& camera,
                                          const std::shared_ptr<Texture>& shadow_texture,
                                          const std::shared_ptr<Sampler>& shadow_sampler,
                                          std::shared_ptr<PhongSpotLight> binder,
                                          const std::shared_ptr<CommandList>& commands);

}  // namespace corvan::backend
