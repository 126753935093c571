/*
 * Turns the scene's lights into one camera's per-frame light lists and hands them, together with a
 * snapshot of the camera, to its material pass. Lights are held as pointers, each with its own
 * mutex, and the camera is read under the camera mutex.
 */
#include "backend/scene/cam_render_container.hpp"

#include <algorithm>

#include "backend/graph/device.hpp"

namespace corvan::backend {

PhongSpotLight::SpotLight spot_light_of(const Light& light) {
  // d + 2 (w u + q x u) with u = q x d: the quaternion rotation of the
  // direction, which an all-zero quaternion leaves unchanged.
  const glm::vec3 q(light.orientation.x, light.orientation.y, light.orientation.z);
  const float w = light.orientation.w;
  const glm::vec3& d = light.Direction;
  const glm::vec3 u = glm::cross(q, d);
  // Example: d = (1, 0, 0) turned 90 degrees about z, q = (0, 0, 0.7071), w = 0.7071: u = (0,
  // 0.7071, 0), w u = (0, 0.5, 0), q x u = (-0.5, 0, 0), so direction = (1, 0, 0) + 2(-0.5, 0.5,
  // 0) = (0, 1, 0).
  const glm::vec3 direction = d + 2.0f * (w * u + glm::cross(q, u));
  PhongSpotLight::SpotLight spot;
  spot.position = glm::vec4(light.position, 1.0f);
  spot.direction = glm::vec4(direction, 1.0f);
  spot.color = glm::vec4(light.Color, 1.0f);
  spot.intensity = light.Intensity;
  spot.cutoff = light.Cutoff;
  spot.outer_cutoff = light.OuterCutoff;
  spot.linear_factor = light.LinearFactor;
  spot.constant_factor = light.ConstantFactor;
  spot.quadratic_factor = light.QuadraticFactor;
  return spot;
}

CamRenderContainer::CamRenderContainer(Camera& camera_, Device& device, const PipelineGetter& pipelines)
    : camera(&camera_), material_pass(device, pipelines) {}

CamRenderContainer::~CamRenderContainer() = default;

// Only the pointer is copied; the stored entry gets a fresh mutex of its own, not the mutex of
// entry.
void CamRenderContainer::add_light(const LightEntry& entry) { lights.push_back(LightEntry{entry.light}); }

void CamRenderContainer::remove_light(const Light* light) {
  // Removes every entry holding that pointer, duplicates included.
  std::erase_if(lights, [light](const LightEntry& entry) { return entry.light == light; });
}

void CamRenderContainer::record(const std::shared_ptr<CommandList>& commands,
                                const std::shared_ptr<Texture>& env_cube) {
  Camera copy;
  {
    std::lock_guard lock(*camera_mutex);
    // The pass works on the copy, so the lock is held only while copying.
    copy = *camera;
  }
  // The lists are cleared rather than recreated, so their storage is reused; the dir and point
  // lists stay empty.
  light_lists.dir_lights.clear();
  light_lists.spot_lights.clear();
  light_lists.point_lights.clear();
  for (const LightEntry& entry : lights) {
    std::lock_guard lock(*entry.mutex);
    if (entry.light->LightON && entry.light->Type == 2) light_lists.spot_lights.push_back(spot_light_of(*entry.light));
  }
  material_pass.record(copy, commands, light_lists, env_cube);
}

}  // namespace corvan::backend
