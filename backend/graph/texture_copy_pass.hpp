#pragma once
// Copies one texture into another on the GPU by drawing a textured quad over
// the whole target in a stand-alone render pass; depth sources go through a
// pixel program that writes depth. A target of the source's own size and
// format, replaced rather than blended over, gets the source's texels by a
// plain copy of the texture instead, which is what the quad would leave; a
// depth copy then leaves what the drawn one does beside the depth (stencil
// 0, the colour attachment).

#include <cstdint>
#include <memory>
#include <optional>

#include "backend/device/pipeline_states.hpp"
#include "foundation/image.hpp"

namespace corvan::backend {

class Device;
class Texture;
class Shader;
class Mesh;
class GraphicsPipeline;
class IDescriptorSet;
class IRenderPass;
class IRenderPassSystem;

// The position-and-texture-coordinate pipeline of a shader at a target size.
std::shared_ptr<GraphicsPipeline> create_basic_pipeline(Device& device, const std::shared_ptr<Shader>& shader,
                                                        const utils::ImgSize& size);

// The descriptor sets of a copy: the vertex set's block 0 holds the matrix,
// the pixel set holds the source at binding 0 and the sampler at binding 1.
class TextureBinder {
 public:
  explicit TextureBinder(Device& device);
  std::shared_ptr<IDescriptorSet> vertex_set;
  std::shared_ptr<IDescriptorSet> pixel_set;
};

namespace tex_utils {

// A quad covering the viewport: positions at slot 0, texture coordinates at
// slot 3, two index triangles.
std::shared_ptr<Mesh> make_copy_quad(Device& device);

class TextureCopyPass {
 public:
  // The first five fields of an output merger; a copy tests depth with `less`.
  using Blend = OutputMergerBlend;

  static std::unique_ptr<TextureCopyPass> create(Device& device);
  explicit TextureCopyPass(Device& device);
  ~TextureCopyPass();
  TextureCopyPass(const TextureCopyPass&) = delete;
  TextureCopyPass& operator=(const TextureCopyPass&) = delete;

  // Makes `target` the current target and draws `source` over all of it.
  void copy(const std::shared_ptr<Texture>& source, const std::shared_ptr<Texture>& target,
            const std::optional<Blend>& blend = std::nullopt);
  // Draws `source` scaled into the pass's own RGBA8 target of `size`.
  void copy_to_size(const std::shared_ptr<Texture>& source, const utils::ImgSize& size);
  std::shared_ptr<Texture> get_target() const;
  // Blocks until the last scheduled copy has run on the worker thread.
  void wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tex_utils
}  // namespace corvan::backend
