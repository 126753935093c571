#pragma once
// Stand-in for the lighting passes' MaterialPass while they are not in the
// tree: clears the camera's colour and depth targets every frame.

#include <glm/vec4.hpp>
#include <memory>
#include <utility>
#include <vector>

#include "backend/device/command_list.hpp"
#include "backend/scene/camera.hpp"
#include "backend/scene/shader_resources.hpp"

namespace corvan::backend {

class IRenderPass;
class IRenderPassSystem;

struct SpotLightValues {
  glm::vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
  glm::vec4 direction{0.0f, 0.0f, 1.0f, 1.0f};
  glm::vec4 color{0.0f, 0.0f, 0.0f, 1.0f};
  float intensity = 0.0f;
  float cutoff = 0.0f;
  float outer_cutoff = 0.0f;
  float linear_factor = 0.0f;
  float constant_factor = 0.0f;
  float quadratic_factor = 0.0f;
};

class ClearingCameraPass {
 public:
  struct LightLists {
    std::vector<int> dir_lights;
    std::vector<SpotLightValues> spot_lights;
    std::vector<int> point_lights;
  };

  ClearingCameraPass(Device& device, const PipelineGetter& pipelines);
  ~ClearingCameraPass();

  void record(const Camera& camera, const std::shared_ptr<CommandList>& commands, const LightLists& lights,
              const std::shared_ptr<Texture>& env_texture);
  std::pair<std::shared_ptr<Texture>, std::shared_ptr<Texture>> get_outputs();

  // What the last record was given.
  LightLists last_lights;
  std::shared_ptr<CommandList> last_commands;

 private:
  Device& device;
  const PipelineGetter& pipelines;
  std::shared_ptr<IRenderPassSystem> passes;
  std::shared_ptr<IRenderPass> pass;
  std::shared_ptr<Texture> colour;
  std::shared_ptr<Texture> depth;
};

using CameraPass = ClearingCameraPass;

}  // namespace corvan::backend
