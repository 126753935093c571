/*
 * Translates the back end's rasterizer and output-merger descriptions into D3D11 state objects and
 * binds a registered pipeline onto a context. PassStates pairs a pipeline id with optional
 * depth-stencil and blend states of its own; when present, these replace the pipeline's states at
 * bind time. Helpers also attach vertex and index buffers to a MeshData and copy between textures
 * after comparing their descriptions.
 */
#include "backend/device/pipeline_states.hpp"

#include <vector>

#include "backend/device/d3d_resources.hpp"
#include "backend/device/errors.hpp"
#include "backend/device/pipeline_manager.hpp"
#include "backend/device/shader_manager.hpp"

namespace corvan::backend::dx11 {

D3D11_BLEND to_dx11_blend(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::zero:
      return D3D11_BLEND_ZERO;
    case BlendFactor::one:
      return D3D11_BLEND_ONE;
    case BlendFactor::src_color:
      return D3D11_BLEND_SRC_COLOR;
    case BlendFactor::inv_src_color:
      return D3D11_BLEND_INV_SRC_COLOR;
    case BlendFactor::dst_color:
      return D3D11_BLEND_DEST_COLOR;
    case BlendFactor::inv_dst_color:
      return D3D11_BLEND_INV_DEST_COLOR;
    case BlendFactor::src_alpha:
      return D3D11_BLEND_SRC_ALPHA;
    case BlendFactor::inv_src_alpha:
      return D3D11_BLEND_INV_SRC_ALPHA;
    case BlendFactor::dst_alpha:
      return D3D11_BLEND_DEST_ALPHA;
    case BlendFactor::inv_dst_alpha:
      return D3D11_BLEND_INV_DEST_ALPHA;
  }
  // Reached only for a value outside the enumerators. It logs the message on the backend logger
  // and throws std::invalid_argument.
  fail<std::invalid_argument>("DX Blend Factor Not handled in Switch Case");
}

D3D11_COMPARISON_FUNC to_dx11_compare(CompareOp op) {
  switch (op) {
    case CompareOp::never:
      return D3D11_COMPARISON_NEVER;
    case CompareOp::always:
      return D3D11_COMPARISON_ALWAYS;
    case CompareOp::equal:
      return D3D11_COMPARISON_EQUAL;
    case CompareOp::not_equal:
      return D3D11_COMPARISON_NOT_EQUAL;
    case CompareOp::less:
      return D3D11_COMPARISON_LESS;
    case CompareOp::less_equal:
      return D3D11_COMPARISON_LESS_EQUAL;
    case CompareOp::greater:
      return D3D11_COMPARISON_GREATER;
    case CompareOp::greater_equal:
      return D3D11_COMPARISON_GREATER_EQUAL;
  }
  // Unlike blend factors, a compare value outside the enumerators falls back to LESS rather than
  // throwing.
  return D3D11_COMPARISON_LESS;
}

D3D11_CULL_MODE to_dx11_cull(CullMode cull) {
  switch (cull) {
    case CullMode::back:
      return D3D11_CULL_BACK;
    case CullMode::front:
      return D3D11_CULL_FRONT;
    // Every value other than back and front, including values outside the enumerators, turns
    // culling off.
    default:
      return D3D11_CULL_NONE;
  }
}

D3D11_BLEND_DESC blend_desc(const OutputMergerDesc& desc) {
  D3D11_BLEND_DESC out{};
  // Only render target 0 is described. With independent blending off, Direct3D applies this
  // description to every bound target.
  out.AlphaToCoverageEnable = FALSE;
  out.IndependentBlendEnable = FALSE;
  D3D11_RENDER_TARGET_BLEND_DESC& target = out.RenderTarget[0];
  target.BlendEnable = desc.blend_enable ? TRUE : FALSE;
  target.SrcBlend = to_dx11_blend(desc.src_color);
  target.DestBlend = to_dx11_blend(desc.dst_color);
  // Color and alpha both add their two weighted terms. For example, src_alpha with inv_src_alpha
  // gives src*a + dst*(1-a).
  target.BlendOp = D3D11_BLEND_OP_ADD;
  target.SrcBlendAlpha = to_dx11_blend(desc.src_alpha);
  target.DestBlendAlpha = to_dx11_blend(desc.dst_alpha);
  target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  return out;
}

D3D11_DEPTH_STENCIL_DESC depth_stencil_desc(const OutputMergerDesc& desc) {
  D3D11_DEPTH_STENCIL_DESC out{};
  out.DepthEnable = desc.depth_test ? TRUE : FALSE;
  // The write mask stays on. When depth_test is false, Direct3D neither tests nor writes depth, so
  // the mask then has no effect.
  out.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  out.DepthFunc = to_dx11_compare(desc.depth_compare);
  out.StencilEnable = FALSE;
  out.StencilReadMask = 0xFF;
  out.StencilWriteMask = 0xFF;
  // With StencilEnable FALSE, these face operations are never applied. They are filled only so the
  // description holds valid values.
  out.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_INCR, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  out.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_DECR, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  return out;
}

D3D11_RASTERIZER_DESC rasterizer_desc(const RasterizerDesc& desc) {
  D3D11_RASTERIZER_DESC out{};
  out.FillMode = D3D11_FILL_SOLID;
  out.CullMode = to_dx11_cull(desc.cull);
  // Clockwise triangles are front faces, so CullMode::back removes counter-clockwise ones.
  out.FrontCounterClockwise = FALSE;
  // depth_bias is cast to INT, so its value must fit a signed 32-bit integer.
  out.DepthBias = static_cast<INT>(desc.depth_bias);
  out.DepthBiasClamp = desc.depth_bias_clamp;
  out.SlopeScaledDepthBias = desc.slope_scaled_depth_bias;
  out.DepthClipEnable = TRUE;
  // With the scissor test on, every viewport needs a rectangle. apply_pipeline_state sets one per
  // viewport from that viewport's own bounds.
  out.ScissorEnable = TRUE;
  out.MultisampleEnable = FALSE;
  out.AntialiasedLineEnable = FALSE;
  return out;
}

winrt::com_ptr<ID3D11BlendState> create_blend_state(ID3D11Device* device, const OutputMergerDesc& desc) {
  const D3D11_BLEND_DESC d3d_desc = blend_desc(desc);
  winrt::com_ptr<ID3D11BlendState> state;
  check_hr(device->CreateBlendState(&d3d_desc, state.put()));
  return state;
}

winrt::com_ptr<ID3D11DepthStencilState> create_depth_stencil_state(ID3D11Device* device, const OutputMergerDesc& desc) {
  const D3D11_DEPTH_STENCIL_DESC d3d_desc = depth_stencil_desc(desc);
  winrt::com_ptr<ID3D11DepthStencilState> state;
  // Unlike its two neighbours, this creator uses winrt::check_hresult directly. A failure
  // therefore throws without the device-log line that check_hr writes.
  winrt::check_hresult(device->CreateDepthStencilState(&d3d_desc, state.put()));
  return state;
}

winrt::com_ptr<ID3D11RasterizerState> create_rasterizer_state(ID3D11Device* device, const RasterizerDesc& desc) {
  const D3D11_RASTERIZER_DESC d3d_desc = rasterizer_desc(desc);
  winrt::com_ptr<ID3D11RasterizerState> state;
  check_hr(device->CreateRasterizerState(&d3d_desc, state.put()));
  return state;
}

// When use_own_states is false, no objects are created and apply_pipeline_state uses the
// pipeline's own states. The device reference is kept in both cases.
PassStates make_depth_state(PipelineManager& pipelines, ShaderManager& shaders, ID3D11Device* device,
                            std::uint32_t pipeline_id, const OutputMergerDesc& output_merger, bool use_own_states) {
  PassStates states;
  states.pipelines = &pipelines;
  states.shaders = &shaders;
  // copy_from takes its own reference, so `states` keeps the device alive independently of the
  // caller's pointer.
  states.device.copy_from(device);
  states.pipeline_id = pipeline_id;
  states.use_own_states = use_own_states;
  states.output_merger = output_merger;
  if (!use_own_states) return states;
  states.depth_state = create_depth_stencil_state(device, output_merger);
  states.blend_state = create_blend_state(device, output_merger);
  return states;
}

PassStates make_depth_state(PipelineManager& pipelines, ShaderManager& shaders, ID3D11Device* device,
                            std::uint32_t pipeline_id, const std::optional<OutputMergerDesc>& output_merger) {
  // An absent output merger yields a default description with use_own_states false, so the
  // pipeline's own states are used.
  return make_depth_state(pipelines, shaders, device, pipeline_id, output_merger.value_or(OutputMergerDesc{}),
                          output_merger.has_value());
}

void apply_pipeline_state(const PassStates& states, ID3D11DeviceContext* context) {
  const PipelineData& entry = states.pipelines->at(states.pipeline_id);
  // The description, including its viewport and attribute vectors, is copied on every call.
  const PipelineDesc desc = entry.desc;
  context->IASetInputLayout(entry.input_layout.get());

  std::vector<D3D11_VIEWPORT> viewports;
  std::vector<D3D11_RECT> scissors;
  viewports.reserve(desc.viewports.size());
  scissors.reserve(desc.viewports.size());
  for (const Viewport& v : desc.viewports) {
    // The scissor rectangle spans from the origin to origin plus size. For example, viewport {10,
    // 20, 100, 50} gives left 10, top 20, right 110, bottom 70.
    viewports.push_back({static_cast<FLOAT>(v.x), static_cast<FLOAT>(v.y), static_cast<FLOAT>(v.width),
                         static_cast<FLOAT>(v.height), v.min_depth, v.max_depth});
    scissors.push_back({static_cast<LONG>(v.x), static_cast<LONG>(v.y), static_cast<LONG>(v.x + v.width),
                        static_cast<LONG>(v.y + v.height)});
  }
  context->RSSetViewports(static_cast<UINT>(viewports.size()), viewports.data());
  context->RSSetScissorRects(static_cast<UINT>(scissors.size()), scissors.data());
  context->RSSetState(entry.rasterizer_state.get());

  // The blend factor matters only for BLEND_FACTOR weights, which to_dx11_blend never returns. The
  // sample mask of all ones keeps every sample.
  static constexpr FLOAT blend_factor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  ID3D11BlendState* blend = states.use_own_states ? states.blend_state.get() : entry.blend_state.get();
  ID3D11DepthStencilState* depth = states.use_own_states ? states.depth_state.get() : entry.depth_stencil_state.get();
  context->OMSetBlendState(blend, blend_factor, 0xFFFFFFFFu);
  // The stencil reference of 1 has no effect, because every depth-stencil description built here
  // has stencil off.
  context->OMSetDepthStencilState(depth, 1);

  // Only primitive 0, the triangle list, is accepted. The check comes after the earlier bindings,
  // which stay on the context if it throws.
  if (desc.primitive != 0) fail<excpt::InvalidConfigError>("Dx11 Primitive Type not Supported");
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);

  // desc.shader is dereferenced without a check; create_pipeline refused an empty shader. A
  // missing stage is not set at all, so whatever shader the context held for that stage stays
  // bound.
  const ShaderStages& stages = states.shaders->stages_of(desc.shader->id);
  if (stages.vertex) context->VSSetShader(stages.vertex.get(), nullptr, 0);
  if (stages.geometry) context->GSSetShader(stages.geometry.get(), nullptr, 0);
  if (stages.pixel) context->PSSetShader(stages.pixel.get(), nullptr, 0);
}

// The buffer is created before the map is touched, so a creation failure leaves `mesh` unchanged.
// An existing buffer in the same slot is replaced and its reference released.
void add_vertex_buffer(ID3D11Device* device, MeshData& mesh, std::uint32_t slot, std::uint32_t size,
                       std::uint32_t stride, std::uint32_t components) {
  winrt::com_ptr<ID3D11Buffer> buffer = create_vertex_buffer(device, size, stride);
  MeshBuffer& entry = mesh.vertex_buffers[slot];
  entry.buffer = std::move(buffer);
  entry.stride = stride;
  entry.components = components;
}

// Creates the buffer first, as add_vertex_buffer does, then replaces any earlier index buffer and
// its stride and component count.
void set_index_buffer(ID3D11Device* device, MeshData& mesh, std::uint32_t size, std::uint32_t stride,
                      std::uint32_t components) {
  winrt::com_ptr<ID3D11Buffer> buffer = create_index_buffer(device, size, stride);
  mesh.index_buffer.buffer = std::move(buffer);
  mesh.index_buffer.stride = stride;
  mesh.index_buffer.components = components;
}

void copy_resource(ID3D11DeviceContext* context, ID3D11Texture2D* destination, ID3D11Texture2D* source) {
  D3D11_TEXTURE2D_DESC dst{};
  D3D11_TEXTURE2D_DESC src{};
  destination->GetDesc(&dst);
  source->GetDesc(&src);
  // Only size, mip count and array size are compared here. Format and the other fields are left to
  // Direct3D.
  if (dst.Width != src.Width || dst.Height != src.Height || dst.MipLevels != src.MipLevels ||
      dst.ArraySize != src.ArraySize) {
    fail<std::runtime_error>("Copy Resource Params Doesn't match");
  }
  context->CopyResource(destination, source);
}

void copy_subresource_region(ID3D11DeviceContext* context, ID3D11Texture2D* destination,
                             std::uint32_t destination_subresource, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                             ID3D11Texture2D* source, std::uint32_t source_subresource, const D3D11_BOX* source_box) {
  D3D11_TEXTURE2D_DESC dst{};
  D3D11_TEXTURE2D_DESC src{};
  destination->GetDesc(&dst);
  source->GetDesc(&src);
  // Only the formats are compared. Subresource indices, the destination offsets and source_box are
  // passed to Direct3D as given.
  if (dst.Format != src.Format) {
    log_error("Src and Dst Formats Doesn't Match");
    throw std::runtime_error("Src and Dst Formats Doesn't Match");
  }
  context->CopySubresourceRegion(destination, destination_subresource, x, y, z, source, source_subresource, source_box);
}

}  // namespace corvan::backend::dx11
