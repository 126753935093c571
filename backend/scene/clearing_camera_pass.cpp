/*
 * Clears one camera's colour and depth targets each frame and remembers the lights and command
 * list it was last given. It is compiled only when backend/passes/material_pass.hpp cannot be
 * included.
 */
#include "backend/scene/clearing_camera_pass.hpp"

#if !__has_include("backend/passes/material_pass.hpp")

#include <array>

#include "backend/device/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/graph/render_pass.hpp"

namespace corvan::backend {

ClearingCameraPass::ClearingCameraPass(Device& device_, const PipelineGetter& pipelines_)
    : device(device_), pipelines(pipelines_), passes(device_.create_render_pass_system()) {}

ClearingCameraPass::~ClearingCameraPass() = default;

void ClearingCameraPass::record(const Camera& camera, const std::shared_ptr<CommandList>& commands,
                                const LightLists& lights, const std::shared_ptr<Texture>&) {
  last_lights = lights;
  last_commands = commands;
  const utils::ImgSize size = camera.dimension;
  // Both targets are recreated together when the colour texture is absent or its first level's
  // size differs from the camera's, so the depth target always has the colour target's size.
  if (!colour || colour->levels.at(0).meta.size != size) {
    TextureDesc desc;
    desc.meta = utils::ImageMetaData(size, utils::pix::RGBA8);
    colour = device.create_immediate_context()->create_texture("Material Pass Color", desc, false);
    desc.meta = utils::ImageMetaData(size, utils::pix::Depth24Stencil8);
    depth = device.create_immediate_context()->create_texture("Material Pass Depth", desc, false);
  }
  RenderPassConfig config;
  config.clear_colour = std::array<float, 4>{0.2f, 0.4f, 0.6f, 1.0f};
  config.clear_depth = 1.0;
  // A new pass with an empty body is made every frame; only the clear values in its config change
  // the targets.
  pass = passes->create_pass(
      "Camera Clear", [](IDeviceContext<1>&) {}, pipelines("default", size), RenderPassTargets{{colour}, depth},
      config);
  pass->execute();
}

std::pair<std::shared_ptr<Texture>, std::shared_ptr<Texture>> ClearingCameraPass::get_outputs() {
  // Waits for the last clear, so the returned targets are finished; before the first record both
  // pointers are empty.
  if (pass) pass->wait();
  return {colour, depth};
}

}  // namespace corvan::backend

#endif
