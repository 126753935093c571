/*
 * One transform pipe's per-frame work: run_filters looks up the pipe's camera, copies that
 * camera's material-pass colour and depth into input textures sized to the camera, then passes
 * them through a snapshot of the pipe's filters, each filter taking the textures the one before
 * returned. Two copy passes carry the copies, and output and the destructor wait for them. A
 * missing camera or colour output returns early and leaves the previous frame's output in place.
 */
#include "backend/scene/pipe_filter_pass.hpp"

#include <spdlog/spdlog.h>

#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/graph/texture_copy_pass.hpp"
#include "backend/scene/cam_render_container.hpp"
#include "backend/scene/filter.hpp"
#include "backend/scene/screen.hpp"
#include "backend/scene/target_texture.hpp"
#include "backend/scene/transform_pipe.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

PipeFilterPass::PipeFilterPass(Device& device_, TransformPipe& pipe_)
    : device(&device_),
      pipe(&pipe_),
      colour_copy(tex_utils::TextureCopyPass::create(device_)),
      depth_copy(tex_utils::TextureCopyPass::create(device_)) {}

// Exceptions are swallowed because one leaving a destructor would end the program.
PipeFilterPass::~PipeFilterPass() {
  // The copies still queued read and write the pass's textures.
  try {
    colour_copy->wait();
    depth_copy->wait();
  } catch (...) {
  }
}

void PipeFilterPass::assign_input(const utils::ImgSize& size) {
  input_colour = make_target_texture(*device, "Pipe Col Tex ", size, utils::pix::RGBA8);
  input_depth = make_target_texture(*device, "Pipe Dep Tex ", size, utils::pix::Depth24Stencil8);
  logger()->info("Assign Pipe Input ({}, {})", size.width, size.height);
}

std::pair<std::shared_ptr<Texture>, std::shared_ptr<Texture>> PipeFilterPass::output() {
  colour_copy->wait();
  depth_copy->wait();
  return {output_colour, output_depth};
}

void PipeFilterPass::run_filters(const CameraLookup& cameras, const Screen& screen) {
  const std::shared_ptr<CamRenderContainer> container = cameras(pipe->camera_id());
  // Logged only on the first frame without a camera; the flag resets once the camera is found
  // again.
  if (!container) {
    if (!camera_missing) logger()->info("No Camera For Pipe ");
    camera_missing = true;
    return;
  }
  camera_missing = false;
  const utils::ImgSize size = container->camera->dimension;
  // The inputs follow the camera's size, so nothing downstream is scaled.
  if (!input_colour || input_colour->levels.at(0).meta.size != size) assign_input(size);

  const auto [colour, depth] = container->material_pass.get_outputs();
  if (!colour) {
    logger()->info("No Color Ouput from Camera in Pipe");
    return;
  }
  // The previous frame's copies must finish before the input textures are written again.
  colour_copy->wait();
  depth_copy->wait();
  colour_copy->copy(colour, input_colour);
  // Without camera depth, input_depth keeps what it held before, or its fresh contents after a
  // resize.
  if (depth) depth_copy->copy(depth, input_depth);

  // Each frame restarts the chain from the inputs; with no filters, the inputs become the output.
  target.colours.assign(1, input_colour);
  target.depth = input_depth;
  pipe->copy_filters(chain);
  for (Filter* filter : chain) {
    try {
      target = filter->process(*container->camera, screen, target);
      // After a success the filter's entry in the latch is cleared.
      failures.clear(filter);
    } catch (...) {
      // The chain goes on with what the failing filter was given.
      failures.report_current(filter, fmt::format("Filter of Pipe {}", pipe->id));
    }
  }
  // A chain that ends with no colour texture leaves the colour output empty.
  output_colour = target.colours.empty() ? nullptr : target.colours.front();
  output_depth = target.depth;
}

}  // namespace corvan::backend
