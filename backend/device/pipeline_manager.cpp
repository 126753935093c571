/*
 * Turns a PipelineDesc into a D3D11 input layout and state objects and stores them under a new id.
 * The returned handle carries only that id; later passes look the data up through at().
 * make_input_layout maps the back end's attribute semantics and formats onto D3D11 element
 * descriptions. The shader's vertex byte code, taken from ShaderManager, lets Direct3D check the
 * layout against the shader's inputs.
 */
#include "backend/device/pipeline_manager.hpp"

#include <spdlog/logger.h>

#include <array>
#include <stdexcept>

#include "backend/device/errors.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

namespace dx11 {

std::vector<D3D11_INPUT_ELEMENT_DESC> make_input_layout(std::uint32_t layout,
                                                        const std::vector<shader_loader::VertexAttribute>& attributes) {
  static constexpr std::array<const char*, 5> semantic_names{"POSITION", "COLOR", "NORMAL", "TEXCOORD", "TANGENT"};
  static constexpr std::array<DXGI_FORMAT, 4> formats{DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT,
                                                      DXGI_FORMAT_R32G32B32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT};
  // Each semantic keeps its own index count, so two TEXCOORD attributes become TEXCOORD0 and
  // TEXCOORD1.
  std::array<UINT, semantic_names.size()> semantic_counts{};
  std::vector<D3D11_INPUT_ELEMENT_DESC> elements;
  elements.reserve(attributes.size());
  UINT offset = 0;
  UINT slot = 0;
  for (const shader_loader::VertexAttribute& attribute : attributes) {
    const auto semantic = static_cast<std::uint32_t>(attribute.semantic_type);
    const auto format = static_cast<std::uint32_t>(attribute.format_type);
    // A semantic above 4 or a format above 3 has no table entry and is rejected before anything is
    // built.
    if (semantic >= semantic_names.size() || format >= formats.size()) {
      throw std::invalid_argument("Conversion not present");
    }
    D3D11_INPUT_ELEMENT_DESC element{};
    element.SemanticName = semantic_names[semantic];
    element.SemanticIndex = semantic_counts[semantic]++;
    element.Format = formats[format];
    // Layout 1 interleaves all attributes in slot 0, and the offset grows by 4 bytes per float.
    // For example, a float3 position (format 2) followed by a float2 texcoord gets offsets 0 and
    // 12. Any other layout gives each attribute its own slot at offset 0.
    if (layout == 1) {
      element.InputSlot = 0;
      element.AlignedByteOffset = offset;
      offset += 4 * (format + 1);
    } else {
      element.InputSlot = slot;
      element.AlignedByteOffset = 0;
    }
    ++slot;
    element.InputSlotClass = D3D11_INPUT_PER_VERTEX_DATA;
    element.InstanceDataStepRate = 0;
    elements.push_back(element);
  }
  return elements;
}

}  // namespace dx11

PipelineManager::PipelineManager(ShaderManager& shaders_, DevGroup& group) : shaders(&shaders_), device(group.device) {}

std::shared_ptr<GraphicsPipeline> PipelineManager::create_pipeline(const PipelineDesc& desc) {
  // The layout is built before the shader check, so bad attributes throw invalid_argument even
  // when no shader is set.
  const std::vector<D3D11_INPUT_ELEMENT_DESC> elements = dx11::make_input_layout(desc.layout, desc.attributes);
  if (!desc.shader) fail<excpt::InvalidConfigError>("Pipeline Shader Empty");
  const std::string byte_code = shaders->vertex_byte_code_of(desc.shader->id);
  PipelineData data;
  // Direct3D matches the elements against the vertex shader's input signature. A mismatch fails
  // here through check_hr.
  check_hr(device->CreateInputLayout(elements.data(), static_cast<UINT>(elements.size()), byte_code.data(),
                                     byte_code.size(), data.input_layout.put()));
  device_logger()->debug("Input Layout Created");
  // The state creators below can still throw. The id is taken only after they all succeed, so a
  // failure registers nothing and leaves next_id unchanged.
  data.desc = desc;
  data.rasterizer_state = dx11::create_rasterizer_state(device.get(), data.desc.rasterizer);
  data.depth_stencil_state = dx11::create_depth_stencil_state(device.get(), data.desc.output_merger);
  data.blend_state = dx11::create_blend_state(device.get(), data.desc.output_merger);
  const std::uint32_t id = ++next_id;
  pipelines.emplace(id, std::move(data));
  // The handle owns nothing. Dropping it does not remove the entry from `pipelines`.
  auto pipeline = std::make_shared<GraphicsPipeline>(id);
  device_logger()->info("Graphics Pipeline With ID {}", id);
  return pipeline;
}

}  // namespace corvan::backend
