/*
 * Keeps the loaded shader entries, found by name with a linear scan, and caches graphics pipelines
 * per shader name in a three-slot ring keyed by output size. PipelineResources builds a pipeline
 * only on a cache miss, fetching the shader entry through ShaderResources, and otherwise returns
 * the cached shared pointer.
 */
#include "backend/scene/shader_resources.hpp"

#include <spdlog/spdlog.h>

#include <stdexcept>

#include "backend/device/errors.hpp"
#include "backend/device/pipeline_manager.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

ShaderResources::ShaderResources(std::unique_ptr<shader_loader::IShaderLoader>& loader)
    : shaders(loader->list_shaders()) {
  logger()->info("Shaders Loaded in Shader Resources");
}

ShaderResources::ShaderResources(std::vector<shader_loader::ShaderEntry> entries) : shaders(std::move(entries)) {}

shader_loader::ShaderEntry ShaderResources::get(std::string_view name) const {
  // The first match wins, so a duplicated name always resolves to the earlier entry.
  for (const auto& entry : shaders) {
    if (entry.name == name) return entry;
  }
  const std::string message = fmt::format("Shader {} Not present", name);
  logger()->error(message);
  throw std::runtime_error(message);
}

PipelineResources::PipelineResources(Device& device_, const std::shared_ptr<ShaderResources>& shaders_)
    : device(&device_), shaders(shaders_) {}

std::shared_ptr<GraphicsPipeline> PipelineResources::get_or_create(std::string_view name, const utils::ImgSize& size) {
  auto it = cache.find(name);
  if (it == cache.end()) {
    // Built before the ring is stored, so a failed build caches nothing.
    auto pipeline = build_pipeline(name, size);
    // A new name fills slot 0, and that name's next miss goes to slot 1.
    Ring ring;
    ring.slots[0] = {std::move(pipeline), size};
    ring.next = 1;
    return cache.emplace(std::string(name), std::move(ring)).first->second.slots[0].pipeline;
  }
  Ring& ring = it->second;
  // The size must match exactly, so 800x600 and 800x601 get separate pipelines.
  for (const auto& slot : ring.slots) {
    // A slot never filled holds no pipeline, whatever size is asked for.
    if (slot.pipeline && slot.size == size) return slot.pipeline;
  }
  logger()->info("Creating Pipeline {}", name);
  // A failed build throws here, before any slot is overwritten, so the ring keeps its old
  // pipelines.
  auto pipeline = build_pipeline(name, size);
  // Eviction follows insertion order, not use: after sizes A, B and C fill the ring, D overwrites
  // A even if A was asked for last. A replaced pipeline stays alive for anyone still holding its
  // shared pointer.
  Ring::Slot& slot = ring.slots[ring.next];
  slot = {std::move(pipeline), size};
  ring.next = (ring.next + 1) % 3;
  return slot.pipeline;
}

std::shared_ptr<GraphicsPipeline> PipelineResources::build_pipeline(std::string_view name, const utils::ImgSize& size) {
  const shader_loader::ShaderEntry entry = shaders->get(name);
  PipelineDesc desc;
  desc.primitive = 0;
  desc.layout = 0;
  desc.attributes = entry.attributes;
  desc.viewports = {
      Viewport{0, 0, static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height), 0.0f, 1.0f}};
  desc.shader = entry.shader;
  desc.rasterizer = RasterizerDesc{CullMode::none, 0.0f, 0.0f, 0.0f};
  desc.output_merger = OutputMergerDesc{false,
                                        BlendFactor::src_alpha,
                                        BlendFactor::inv_src_alpha,
                                        BlendFactor::src_alpha,
                                        BlendFactor::inv_src_alpha,
                                        CompareOp::less,
                                        true};
  // Each build goes through a fresh immediate context.
  auto pipeline = device->create_immediate_context()->create_pipeline(desc);
  if (!pipeline) fail<excpt::ResourceAllocationError>(fmt::format("Cannot Create Pipeline {}", name));
  return pipeline;
}

}  // namespace corvan::backend
