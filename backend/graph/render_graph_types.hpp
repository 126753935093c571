#pragma once
// The vocabulary of the render graph that pass setup functions and bodies
// see: the pass record, attachment descriptions, the builder interface and
// the view a running body uses to reach its input textures.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "backend/device/texture_desc.hpp"
#include "backend/graph/render_graph_handles.hpp"
#include "backend/graph/render_pass_config.hpp"
#include "foundation/image.hpp"

namespace corvan::backend {

struct PassData {
  RenderGraphResource input;
  RenderGraphTarget output;
};

struct ResourceInfo {
  utils::PixelFormat format;
  utils::ImgSize size;
};

struct AttachmentDesc {
  utils::ImgSize size;
  utils::PixelFormat colour_format;
  std::uint32_t colour_count = 0;
  texture::sample_bits colour_samples{};
  utils::PixelFormat depth_format;
  std::uint32_t depth_count = 0;
  texture::sample_bits depth_samples{};
  texture::target_type target{};
};

class RenderPassResource {
 public:
  virtual ~RenderPassResource() = default;
  // (token name, texture) for each token of `resource` that this pass reads.
  virtual std::vector<std::pair<std::string, std::shared_ptr<Texture>>> get_textures(
      const RenderGraphResource& resource) = 0;
};

class IPassBuilder {
 public:
  virtual ~IPassBuilder() = default;
  virtual RenderGraphTarget& create_attachments(const AttachmentDesc& desc, const RenderPassConfig& config) = 0;
  virtual RenderGraphResource read(std::span<const RenderGraphResource> resources) = 0;
  virtual RenderGraphResource read(std::initializer_list<RenderGraphResource> resources) = 0;
  virtual RenderGraphResource read(const RenderGraphResource& resource) = 0;
  virtual RenderGraphTarget write(const RenderGraphTarget& target, const RenderPassConfig& config) = 0;
};

}  // namespace corvan::backend
