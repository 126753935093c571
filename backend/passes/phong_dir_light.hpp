#pragma once
// The directional-light pass: its 52-byte light record, the binder of the
// "Phong Dir" shaders and the execute function of one light's pass.

#include <glm/vec3.hpp>
#include <memory>

#include "backend/device/command_list.hpp"
#include "backend/passes/ambient_binder.hpp"
#include "backend/passes/camera.hpp"
#include "backend/passes/phong_light_binder.hpp"

namespace corvan::backend {

// Uploaded unchanged as the pixel shader's light block. The light shines
// along `direction` from everywhere; `position` is the eye of its light view.
struct DirLightRecord {
  glm::vec3 position{0.0f, 0.0f, 0.0f};
  float intensity = 0.0f;
  glm::vec3 direction{0.0f, 0.0f, -1.0f};
  float reserved_0 = 0.0f;
  glm::vec3 color{0.0f, 0.0f, 0.0f};
  float reserved_1 = 0.0f;
  float reserved_2 = 0.0f;
};
static_assert(sizeof(DirLightRecord) == 52);

extern template class PhongLightBinder<DirLightRecord, 4>;

class PhongDirLight final : public PhongLightBinder<DirLightRecord, 4> {
 public:
  using Light = DirLightRecord;
  using PhongLightBinder::PhongLightBinder;
};

ExecFunction create_dir_light_exec_queue(const PhongDirLight::Light& light, const Camera& camera,
                                         const std::shared_ptr<Texture>& shadow_texture,
                                         const std::shared_ptr<Sampler>& shadow_sampler,
                                         std::shared_ptr<PhongDirLight> binder,
                                         const std::shared_ptr<CommandList>& commands);

}  // namespace corvan::backend
