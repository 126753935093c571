#pragma once
// The shaders of the shader description file, looked up by name, and the cache
// of graphics pipelines built from them per output size.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/graph/shader_loader.hpp"
#include "foundation/image.hpp"

namespace corvan::backend {

class Device;
class GraphicsPipeline;

class ShaderResources {
 public:
  explicit ShaderResources(std::unique_ptr<shader_loader::IShaderLoader>& loader);
  // The entries as given, in order (for built-in shader sets and tests).
  explicit ShaderResources(std::vector<shader_loader::ShaderEntry> entries);

  // The first entry of that name; otherwise logs and throws std::runtime_error
  // "Shader {} Not present".
  shader_loader::ShaderEntry get(std::string_view name) const;
  const std::vector<shader_loader::ShaderEntry>& entries() const { return shaders; }

 private:
  std::vector<shader_loader::ShaderEntry> shaders;
};

// A shader name and an output size to the pipeline that draws into that size.
using PipelineGetter = std::function<std::shared_ptr<GraphicsPipeline>(std::string_view, const utils::ImgSize&)>;

class PipelineResources {
 public:
  PipelineResources(Device& device, const std::shared_ptr<ShaderResources>& shaders);

  // Triangle lists, no culling, no blending, depth test less with writes, one
  // viewport over the whole size. Up to three sizes per name are kept; a
  // fourth replaces the oldest. Never returns an empty pipeline: a failed
  // build throws and caches nothing.
  std::shared_ptr<GraphicsPipeline> get_or_create(std::string_view name, const utils::ImgSize& size);
  const std::shared_ptr<ShaderResources>& shader_resources() const { return shaders; }

 private:
  struct Ring {
    struct Slot {
      std::shared_ptr<GraphicsPipeline> pipeline;
      utils::ImgSize size;
    };
    std::array<Slot, 3> slots;
    std::uint32_t next = 0;
  };

  std::shared_ptr<GraphicsPipeline> build_pipeline(std::string_view name, const utils::ImgSize& size);

  Device* device;
  std::shared_ptr<ShaderResources> shaders;
  std::map<std::string, Ring, std::less<>> cache;
};

}  // namespace corvan::backend
