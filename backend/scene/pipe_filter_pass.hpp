#pragma once
// One transform pipe's per-frame work: copy its camera's finished colour and
// depth into the pipe's own input textures, run the pipe's filters over them
// in chain order and keep the last filter's textures as the pipe's output.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "backend/scene/failure_latch.hpp"
#include "backend/scene/filter.hpp"
#include "foundation/image.hpp"

namespace corvan::backend {

class CamRenderContainer;
class Device;
class Screen;
class Texture;
class TransformPipe;
namespace tex_utils {
class TextureCopyPass;
}

using CameraLookup = std::function<std::shared_ptr<CamRenderContainer>(std::uint32_t)>;

class PipeFilterPass {
 public:
  PipeFilterPass(Device& device, TransformPipe& pipe);
  ~PipeFilterPass();

  void run_filters(const CameraLookup& cameras, const Screen& screen);
  // Makes both input textures at `size`, replacing earlier ones.
  void assign_input(const utils::ImgSize& size);
  // Waits for the last copies; (colour, depth), either may be empty.
  std::pair<std::shared_ptr<Texture>, std::shared_ptr<Texture>> output();

  TransformPipe& pipe_record() { return *pipe; }

 private:
  Device* device;
  TransformPipe* pipe;
  std::shared_ptr<Texture> input_colour;
  std::shared_ptr<Texture> input_depth;
  std::shared_ptr<Texture> output_colour;
  std::shared_ptr<Texture> output_depth;
  std::unique_ptr<tex_utils::TextureCopyPass> colour_copy;
  std::unique_ptr<tex_utils::TextureCopyPass> depth_copy;
  // Kept between frames: the chain's snapshot and what passes along it.
  std::vector<Filter*> chain;
  Filter::PassTarget target;
  bool camera_missing = false;
  FailureLatch failures;
};

}  // namespace corvan::backend
