#pragma once
// One camera's renderer: ties the camera record to the scene's lights and owns
// the camera's material pass, which renders the frame's draws into the
// camera's colour and depth targets.

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "backend/device/command_list.hpp"
#include "backend/passes/camera.hpp"
#include "backend/passes/material_pass.hpp"
#include "backend/scene/light.hpp"
#include "backend/scene/shader_resources.hpp"

namespace corvan::backend {

class Device;
class Texture;

struct LightEntry {
  Light* light = nullptr;  // a record of the light store; never null
  std::unique_ptr<std::mutex> mutex = std::make_unique<std::mutex>();
};

// The spot-light record of a light: direction rotated by its orientation, the
// fourth components 1.
PhongSpotLight::SpotLight spot_light_of(const Light& light);

class CamRenderContainer {
 public:
  CamRenderContainer(Camera& camera, Device& device, const PipelineGetter& pipelines);
  ~CamRenderContainer();

  void add_light(const LightEntry& entry);
  // Drops the entry of an erased light, so nothing refers to its record.
  void remove_light(const Light* light);
  // Records and submits this frame's passes of the camera with the lights that
  // are on and of type 2 (spot); other types add no light pass.
  void record(const std::shared_ptr<CommandList>& commands, const std::shared_ptr<Texture>& env_cube);

  Camera* camera;
  std::unique_ptr<std::mutex> camera_mutex = std::make_unique<std::mutex>();
  std::vector<LightEntry> lights;
  MaterialPass material_pass;

 private:
  MaterialPass::LightLists light_lists;  // reused every frame
};

}  // namespace corvan::backend
