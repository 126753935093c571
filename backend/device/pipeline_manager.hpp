#pragma once
// Graphics pipelines: shader, input layout, viewports and states, built once
// and kept until the device is destroyed.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "backend/device/dev_group.hpp"
#include "backend/device/map_at.hpp"
#include "backend/device/pipeline_states.hpp"
#include "backend/device/shader_manager.hpp"
#include "backend/device/vertex_attribute.hpp"
#include "platform/d3d11.hpp"
#include "platform/winrt.hpp"

namespace corvan::backend {

struct Viewport {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float min_depth = 0.0f;
  float max_depth = 1.0f;
};

struct PipelineDesc {
  std::uint32_t primitive = 0;  // 0: triangle list, the only one bound
  std::uint32_t layout = 0;     // 1: all attributes in input slot 0; else one slot each
  std::vector<shader_loader::VertexAttribute> attributes;
  std::vector<Viewport> viewports;
  std::shared_ptr<Shader> shader;
  RasterizerDesc rasterizer;
  OutputMergerDesc output_merger;
};

class GraphicsPipeline {
 public:
  explicit GraphicsPipeline(std::uint32_t id_) : id(id_) {}
  std::uint32_t id = 0;
};

struct PipelineData {
  PipelineDesc desc;
  winrt::com_ptr<ID3D11InputLayout> input_layout;
  winrt::com_ptr<ID3D11RasterizerState> rasterizer_state;
  winrt::com_ptr<ID3D11DepthStencilState> depth_stencil_state;
  winrt::com_ptr<ID3D11BlendState> blend_state;
};

namespace dx11 {
// Throws std::invalid_argument "Conversion not present" for a semantic or
// format outside the tables.
std::vector<D3D11_INPUT_ELEMENT_DESC> make_input_layout(std::uint32_t layout,
                                                        const std::vector<shader_loader::VertexAttribute>& attributes);
}  // namespace dx11

class PipelineManager {
 public:
  PipelineManager(ShaderManager& shaders, DevGroup& group);
  PipelineManager(const PipelineManager&) = delete;
  PipelineManager& operator=(const PipelineManager&) = delete;

  // Every call makes a new pipeline; nothing is registered when a step fails.
  std::shared_ptr<GraphicsPipeline> create_pipeline(const PipelineDesc& desc);

  // Throws std::out_of_range "invalid map<K, T> key" for an id without entry;
  // entries live until the device is destroyed.
  PipelineData& at(std::uint32_t id) { return map_at(pipelines, id); }
  const PipelineData& at(std::uint32_t id) const { return map_at(pipelines, id); }
  std::size_t size() const { return pipelines.size(); }

 private:
  ShaderManager* shaders;
  winrt::com_ptr<ID3D11Device> device;
  std::map<std::uint32_t, PipelineData> pipelines;
  std::uint32_t next_id = 0;
};

}  // namespace corvan::backend
