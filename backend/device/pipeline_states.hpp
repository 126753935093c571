#pragma once
// Where the back end's pipeline vocabulary meets Direct3D 11: state objects,
// the per-pass state holder, pipeline binding, mesh buffer attachment and the
// checked texture copies.

#include <cstdint>
#include <optional>

#include "backend/device/mesh_manager.hpp"
#include "platform/d3d11.hpp"
#include "platform/winrt.hpp"

namespace corvan::backend {

class PipelineManager;
class ShaderManager;

enum class BlendFactor : std::uint32_t {
  zero = 0,
  one = 1,
  src_color = 2,
  inv_src_color = 3,
  dst_color = 4,
  inv_dst_color = 5,
  src_alpha = 6,
  inv_src_alpha = 7,
  dst_alpha = 8,
  inv_dst_alpha = 9,
};

// Any value outside 0..7 is taken as `less`.
enum class CompareOp : std::int32_t {
  never = 0,
  always = 1,
  equal = 2,
  not_equal = 3,
  less = 4,
  less_equal = 5,
  greater = 6,
  greater_equal = 7,
};
using CompareFunc = CompareOp;

// Any value outside 0..2 is taken as `none`.
enum class CullMode : std::uint32_t { none = 0, back = 1, front = 2 };

// The blend half of an output merger; on its own, the blend setting of a
// texture copy. Defaults are the starting point every pipeline builder uses.
struct OutputMergerBlend {
  bool blend_enable = false;
  BlendFactor src_color = BlendFactor::src_alpha;
  BlendFactor dst_color = BlendFactor::inv_src_alpha;
  BlendFactor src_alpha = BlendFactor::src_alpha;
  BlendFactor dst_alpha = BlendFactor::inv_src_alpha;
};

// Blending followed by the depth test. `OutputMergerDesc{blend}` takes a
// blend setting with the default depth test.
struct OutputMergerDesc : OutputMergerBlend {
  CompareOp depth_compare = CompareOp::less;
  bool depth_test = true;
};

struct RasterizerDesc {
  CullMode cull = CullMode::none;
  float depth_bias = 0.0f;  // truncated toward zero when the state is made
  float depth_bias_clamp = 0.0f;
  float slope_scaled_depth_bias = 0.0f;
};

namespace dx11 {

// Throws std::invalid_argument "DX Blend Factor Not handled in Switch Case" (logged) above 9.
D3D11_BLEND to_dx11_blend(BlendFactor factor);
D3D11_COMPARISON_FUNC to_dx11_compare(CompareOp op);
D3D11_CULL_MODE to_dx11_cull(CullMode cull);

D3D11_BLEND_DESC blend_desc(const OutputMergerDesc& desc);
D3D11_DEPTH_STENCIL_DESC depth_stencil_desc(const OutputMergerDesc& desc);
D3D11_RASTERIZER_DESC rasterizer_desc(const RasterizerDesc& desc);

winrt::com_ptr<ID3D11BlendState> create_blend_state(ID3D11Device* device, const OutputMergerDesc& desc);
winrt::com_ptr<ID3D11DepthStencilState> create_depth_stencil_state(ID3D11Device* device, const OutputMergerDesc& desc);
winrt::com_ptr<ID3D11RasterizerState> create_rasterizer_state(ID3D11Device* device, const RasterizerDesc& desc);

// The state holder of one pass.
struct PassStates {
  PipelineManager* pipelines = nullptr;
  ShaderManager* shaders = nullptr;
  winrt::com_ptr<ID3D11Device> device;
  std::uint32_t pipeline_id = 0;
  winrt::com_ptr<ID3D11DepthStencilState> depth_state;
  winrt::com_ptr<ID3D11BlendState> blend_state;
  bool use_own_states = false;
  OutputMergerDesc output_merger;
};

// With `use_own_states`, the pass's own depth-stencil and blend states are made
// from `output_merger` and replace the pipeline's when the pass is recorded.
PassStates make_depth_state(PipelineManager& pipelines, ShaderManager& shaders, ID3D11Device* device,
                            std::uint32_t pipeline_id, const OutputMergerDesc& output_merger, bool use_own_states);
// The same with an optional override: present means `use_own_states`.
PassStates make_depth_state(PipelineManager& pipelines, ShaderManager& shaders, ID3D11Device* device,
                            std::uint32_t pipeline_id, const std::optional<OutputMergerDesc>& output_merger);

// Binds the pass's pipeline on `context`. Throws std::out_of_range for an
// unknown pipeline or shader id, excpt::InvalidConfigError "Dx11 Primitive Type
// not Supported" for a primitive other than the triangle list.
void apply_pipeline_state(const PassStates& states, ID3D11DeviceContext* context);

// Make an empty buffer and store it at the slot / as the index buffer,
// replacing what was there; on failure the mesh keeps its old buffer.
void add_vertex_buffer(ID3D11Device* device, MeshData& mesh, std::uint32_t slot, std::uint32_t size,
                       std::uint32_t stride, std::uint32_t components);
void set_index_buffer(ID3D11Device* device, MeshData& mesh, std::uint32_t size, std::uint32_t stride,
                      std::uint32_t components);

// Whole-resource copy; throws std::runtime_error "Copy Resource Params Doesn't
// match" (logged) when width, height, mip levels or array size differ.
void copy_resource(ID3D11DeviceContext* context, ID3D11Texture2D* destination, ID3D11Texture2D* source);
// Region copy; throws std::runtime_error "Src and Dst Formats Doesn't Match" (logged) for differing formats.
void copy_subresource_region(ID3D11DeviceContext* context, ID3D11Texture2D* destination,
                             std::uint32_t destination_subresource, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                             ID3D11Texture2D* source, std::uint32_t source_subresource, const D3D11_BOX* source_box);

}  // namespace dx11
}  // namespace corvan::backend
