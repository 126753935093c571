#pragma once
// The per-camera forward renderer: every frame an ambient pass that clears and
// lays down depth, one additive pass per light on equal depth, and the sky box
// when there is an environment texture, all into "Material Pass Color" and
// "Material Pass Depth" at the camera's size.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/device/command_list.hpp"
#include "backend/device/device_memory.hpp"
#include "backend/graph/render_pass_config.hpp"
#include "backend/passes/camera.hpp"
#include "backend/passes/phong_dir_light.hpp"
#include "backend/passes/phong_point_light.hpp"
#include "backend/passes/phong_spot_light.hpp"
#include "foundation/image.hpp"

namespace corvan::backend {

class AmbientBinder;
class Device;
class EnvMapBinder;
class GraphicsPipeline;
class IRenderPass;
class IRenderPassSystem;
class Mesh;
class Sampler;
class Texture;

// The render system's pipelines by shader name and output size.
using PipelineSource = std::function<std::shared_ptr<GraphicsPipeline>(std::string_view, const utils::ImgSize&)>;

class MaterialPass {
 public:
  struct LightLists {
    std::vector<PhongDirLight::Light> dir_lights;
    std::vector<PhongSpotLight::SpotLight> spot_lights;
    std::vector<PhongPointLight::Light> point_lights;
  };

  // Makes the binders, the render-pass system and the sky-box cube; no targets
  // yet. The pipeline source is copied: what it refers to must outlive the pass.
  MaterialPass(Device& device, const PipelineSource& pipeline_source);
  ~MaterialPass();
  MaterialPass(const MaterialPass&) = delete;
  MaterialPass& operator=(const MaterialPass&) = delete;

  // Records and submits this frame's passes without waiting. Throws
  // std::invalid_argument for an empty command list and
  // excpt::InvalidConfigError when a pipeline is not available; a camera of
  // zero width or height is skipped (logged once) and keeps the last image.
  void record(const Camera& camera, const std::shared_ptr<CommandList>& commands, const LightLists& lights,
              const std::shared_ptr<Texture>& env_texture);
  // Waits for the passes of the last record; (colour, depth), both empty before the first.
  std::pair<std::shared_ptr<Texture>, std::shared_ptr<Texture>> get_outputs();

  // What a pass for a camera of `size` takes from the process's memory:
  // `storage` while it lives, its binders' default textures from when it is
  // made and its targets from its first frame; `upload` more while it is
  // made, as the white of one blank texture goes to the device.
  static device_memory::Cost memory(const utils::ImgSize& size);

 private:
  void make_targets(const utils::ImgSize& size);
  void name_passes(std::uint32_t camera_id);
  std::shared_ptr<GraphicsPipeline> pipeline(std::string_view shader, const utils::ImgSize& size);

  Device& device;
  PipelineSource pipeline_source;
  std::shared_ptr<AmbientBinder> ambient_binder;
  std::shared_ptr<PhongDirLight> dir_binder;
  std::shared_ptr<PhongSpotLight> spot_binder;
  std::shared_ptr<PhongPointLight> point_binder;
  std::shared_ptr<EnvMapBinder> env_binder;
  std::shared_ptr<IRenderPassSystem> pass_system;
  std::shared_ptr<Texture> color_target;
  std::shared_ptr<Texture> depth_target;
  std::shared_ptr<IRenderPass> env_pass;
  std::shared_ptr<IRenderPass> ambient_pass;
  std::vector<std::shared_ptr<IRenderPass>> light_passes;
  std::shared_ptr<Mesh> cube_mesh;
  std::shared_ptr<Sampler> env_sampler;
  // Kept between frames, so a frame builds no names and no target lists.
  RenderPassTargets targets;
  std::optional<std::uint32_t> named_camera;
  std::string ambient_name;
  std::string light_name;
  std::string dir_name;
  std::string env_name;
  bool zero_size_logged = false;
};

// The cube from -1 to 1: 24 vertices (4 per face, each face with its normal)
// and 12 triangles; positions at attribute 0, normals at 2 and texture
// coordinates at 3, as every mesh of the scene has them.
std::shared_ptr<Mesh> make_cube_mesh(Device& device);

}  // namespace corvan::backend
