/*
 * Implements the D3D11 context calls shared by immediate and deferred contexts by recording
 * lambdas into a CommandStream that a GlExec later runs on the GL thread. Each setter stores
 * GL-side object pointers in the command, copying arrays into its payload. On replay it writes
 * them into the executor's state and sets dirty bits, so later work re-applies that state.
 * Meanwhile the context holds a COM reference in held_ for each bound slot and calls keep() on
 * objects the commands use. Transfers choose between queued copies and direct calls, and Map waits
 * on the GL thread for queued work on staging memory.
 */
#include "d3d/context_base.hpp"

#include <algorithm>
#include <cstring>

#include "d3d/blend_state.hpp"
#include "d3d/buffer.hpp"
#include "d3d/command_list.hpp"
#include "d3d/depth_stencil_state.hpp"
#include "d3d/depth_stencil_view.hpp"
#include "d3d/gl_exec.hpp"
#include "d3d/input_layout.hpp"
#include "d3d/rasterizer_state.hpp"
#include "d3d/render_target_view.hpp"
#include "d3d/sampler_state.hpp"
#include "d3d/shader.hpp"
#include "d3d/shader_resource_view.hpp"
#include "d3d/texture.hpp"

namespace platform::d3d {
namespace {

// Texture uploads at least this big (256 KiB) may bypass the queue; smaller ones are always copied
// into the stream.
constexpr std::size_t kDirectUploadBytes = 256 * 1024;

// Identifies the resource by asking its dimension. The static_cast then treats any
// buffer-dimension resource as a Buffer.
Buffer* as_buffer(ID3D11Resource* resource) {
  if (!resource) return nullptr;
  D3D11_RESOURCE_DIMENSION dimension{};
  resource->GetType(&dimension);
  return dimension == D3D11_RESOURCE_DIMENSION_BUFFER ? static_cast<Buffer*>(static_cast<ID3D11Buffer*>(resource))
                                                      : nullptr;
}

// Only 2D textures are recognised; other dimensions give null, and the transfer calls then return
// without recording.
Texture* as_texture(ID3D11Resource* resource) {
  if (!resource) return nullptr;
  D3D11_RESOURCE_DIMENSION dimension{};
  resource->GetType(&dimension);
  return dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D
             ? static_cast<Texture*>(static_cast<ID3D11Texture2D*>(resource))
             : nullptr;
}

template <class T>
T* gl_of(auto* object) {
  return object ? object->gl() : nullptr;
}

}  // namespace

ContextBase::~ContextBase() = default;

void ContextBase::GetDevice(ID3D11Device** device) {
  device_->AddRef();
  *device = device_;
}

// Updates one binding slot. It takes a reference on the new object before releasing the old one,
// so rebinding the same object is a no-op, and a null object just releases the slot.
void ContextBase::hold(IUnknown*& slot, IUnknown* object) {
  if (slot == object) return;
  if (object) {
    object->AddRef();
    keep(object);
  }
  IUnknown* old = slot;
  slot = object;
  if (old) old->Release();
}

// Copies held_ and zeroes it before releasing, so any Release that reaches back into the context
// finds empty slots. The loop walks Held as a flat array of IUnknown pointers, so Held must
// contain nothing but such pointers.
void ContextBase::release_bindings() {
  Held held = held_;
  held_ = Held{};
  for (IUnknown** p = reinterpret_cast<IUnknown**>(&held); p < reinterpret_cast<IUnknown**>(&held + 1); ++p)
    if (*p) (*p)->Release();
}

// ---------------------------------------------------------------------------
// Shader stages

void ContextBase::set_constant_buffers(Stage stage, UINT start, UINT count, ID3D11Buffer* const* buffers) {
  constexpr UINT slots = D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;
  // An out-of-range start is ignored and count is clamped to the slots left: with 14 slots, start
  // 12 and count 8 bind 2 buffers.
  if (start >= slots) return;
  count = std::min(count, slots - start);
  GlBuffer* gl[slots];
  // A null array or a null entry unbinds that slot. Only GL pointers are recorded, so replay needs
  // no COM object.
  for (UINT i = 0; i < count; ++i) gl[i] = buffers && buffers[i] ? static_cast<Buffer*>(buffers[i])->gl() : nullptr;
  const int s = static_cast<int>(stage);
  CommandStream& stream = open();
  // The pointer array is copied into the command's payload, so the stack array may go away; replay
  // overwrites only slots start to start+count-1.
  stream.record_data(gl, count * sizeof(GlBuffer*), [s, start, count](GlExec& e, const std::byte* data) {
    std::memcpy(&e.state.stages[s].constant_buffers[start], data, count * sizeof(GlBuffer*));
    e.dirty |= dirty_resources;
  });
  close();
  // References are taken slot by slot after recording; slots outside the range keep their objects.
  for (UINT i = 0; i < count; ++i) hold(held_.constant_buffers[s][start + i], buffers ? buffers[i] : nullptr);
}

void ContextBase::set_views(Stage stage, UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
  // Views are bounded by kSrvSlots, the same way as constant buffers.
  if (start >= kSrvSlots) return;
  count = std::min(count, kSrvSlots - start);
  GlSrv* gl[kSrvSlots];
  for (UINT i = 0; i < count; ++i)
    gl[i] = views && views[i] ? static_cast<ShaderResourceView*>(views[i])->gl() : nullptr;
  const int s = static_cast<int>(stage);
  CommandStream& stream = open();
  // Same payload scheme as constant buffers, with view pointers in place of buffer pointers.
  stream.record_data(gl, count * sizeof(GlSrv*), [s, start, count](GlExec& e, const std::byte* data) {
    std::memcpy(&e.state.stages[s].views[start], data, count * sizeof(GlSrv*));
    e.dirty |= dirty_resources;
  });
  close();
  for (UINT i = 0; i < count; ++i) hold(held_.views[s][start + i], views ? views[i] : nullptr);
}

void ContextBase::set_samplers(Stage stage, UINT start, UINT count, ID3D11SamplerState* const* samplers) {
  constexpr UINT slots = D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT;
  if (start >= slots) return;
  count = std::min(count, slots - start);
  // Sampler slots follow the same clamp, copy and hold steps.
  GlSampler* gl[slots];
  for (UINT i = 0; i < count; ++i)
    gl[i] = samplers && samplers[i] ? static_cast<SamplerState*>(samplers[i])->gl() : nullptr;
  const int s = static_cast<int>(stage);
  CommandStream& stream = open();
  stream.record_data(gl, count * sizeof(GlSampler*), [s, start, count](GlExec& e, const std::byte* data) {
    std::memcpy(&e.state.stages[s].samplers[start], data, count * sizeof(GlSampler*));
    e.dirty |= dirty_resources;
  });
  close();
  for (UINT i = 0; i < count; ++i) hold(held_.samplers[s][start + i], samplers ? samplers[i] : nullptr);
}

void ContextBase::set_shader(Stage stage, IUnknown* shader, GlShader* gl) {
  const int s = static_cast<int>(stage);
  record([s, gl](GlExec& e) {
    // The program is marked dirty only when the shader actually changes, so setting the same
    // shader again sets no dirty bit.
    if (e.state.stages[s].shader != gl) {
      e.state.stages[s].shader = gl;
      e.dirty |= dirty_program;
    }
  });
  hold(held_.shaders[s], shader);
}

void ContextBase::VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
  set_constant_buffers(Stage::vertex, start, count, buffers);
}
void ContextBase::PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
  set_constant_buffers(Stage::pixel, start, count, buffers);
}
void ContextBase::GSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
  set_constant_buffers(Stage::geometry, start, count, buffers);
}
void ContextBase::VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
  set_views(Stage::vertex, start, count, views);
}
void ContextBase::PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
  set_views(Stage::pixel, start, count, views);
}
void ContextBase::GSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
  set_views(Stage::geometry, start, count, views);
}
void ContextBase::VSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
  set_samplers(Stage::vertex, start, count, samplers);
}
void ContextBase::PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
  set_samplers(Stage::pixel, start, count, samplers);
}
void ContextBase::GSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
  set_samplers(Stage::geometry, start, count, samplers);
}
// Class instances are ignored; only the shader itself is bound, and null unbinds the stage.
void ContextBase::VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) {
  set_shader(Stage::vertex, shader, shader ? static_cast<VertexShader*>(shader)->gl() : nullptr);
}
void ContextBase::PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) {
  set_shader(Stage::pixel, shader, shader ? static_cast<PixelShader*>(shader)->gl() : nullptr);
}
void ContextBase::GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const*, UINT) {
  set_shader(Stage::geometry, shader, shader ? static_cast<GeometryShader*>(shader)->gl() : nullptr);
}

// ---------------------------------------------------------------------------
// Input assembler, rasterizer, output merger

void ContextBase::IASetInputLayout(ID3D11InputLayout* layout) {
  GlInputLayout* gl = layout ? static_cast<InputLayout*>(layout)->gl() : nullptr;
  // The layout pointer is recorded as is, with null clearing it, and the input is marked dirty for
  // the next draw.
  record([gl](GlExec& e) {
    e.state.input_layout = gl;
    e.dirty |= dirty_input;
  });
  hold(held_.input_layout, layout);
}

void ContextBase::IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                     const UINT* offsets) {
  constexpr UINT slots = D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT;
  if (start >= slots) return;
  count = std::min(count, slots - start);
  struct Binding {
    GlBuffer* buffer;
    UINT stride;
    UINT offset;
  };
  // One struct per slot keeps buffer, stride and offset together in a single payload copy; missing
  // strides or offsets record 0.
  Binding bindings[slots];
  for (UINT i = 0; i < count; ++i)
    bindings[i] = {buffers && buffers[i] ? static_cast<Buffer*>(buffers[i])->gl() : nullptr, strides ? strides[i] : 0,
                   offsets ? offsets[i] : 0};
  CommandStream& stream = open();
  stream.record_data(bindings, count * sizeof(Binding), [start, count](GlExec& e, const std::byte* data) {
    const auto* b = reinterpret_cast<const Binding*>(data);
    for (UINT i = 0; i < count; ++i) {
      e.state.vertex_buffers[start + i] = b[i].buffer;
      e.state.strides[start + i] = b[i].stride;
      e.state.offsets[start + i] = b[i].offset;
    }
    e.dirty |= dirty_input;
  });
  close();
  // Each vertex-buffer slot in range is held on its own, like the shader-stage slots.
  for (UINT i = 0; i < count; ++i) hold(held_.vertex_buffers[start + i], buffers ? buffers[i] : nullptr);
}

void ContextBase::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
  GlBuffer* gl = buffer ? static_cast<Buffer*>(buffer)->gl() : nullptr;
  record([gl, format, offset](GlExec& e) {
    // Format and offset are stored with the buffer, so an index buffer change sets no dirty bit
    // here.
    e.state.index_buffer = gl;
    e.state.index_format = format;
    e.state.index_offset = offset;
  });
  hold(held_.index_buffer, buffer);
}

void ContextBase::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  // Only the value is recorded; there is no object to hold and no dirty bit to set.
  record([topology](GlExec& e) { e.state.topology = topology; });
}

void ContextBase::RSSetState(ID3D11RasterizerState* state) {
  GlRasterizer* gl = state ? static_cast<RasterizerState*>(state)->gl() : nullptr;
  record([gl](GlExec& e) {
    e.state.rasterizer = gl;
    e.dirty |= dirty_rasterizer;
  });
  hold(held_.rasterizer, state);
}

void ContextBase::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
  // Viewports beyond the per-pipeline maximum are cut off. A null array records a count of 0,
  // which leaves no viewports set.
  count = std::min(count, D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE);
  if (!viewports) count = 0;
  CommandStream& stream = open();
  stream.record_data(viewports, count * sizeof(D3D11_VIEWPORT), [count](GlExec& e, const std::byte* data) {
    std::memcpy(e.state.viewports, data, count * sizeof(D3D11_VIEWPORT));
    e.state.viewport_count = count;
    e.dirty |= dirty_viewports;
  });
  close();
}

void ContextBase::RSSetScissorRects(UINT count, const D3D11_RECT* rects) {
  count = std::min(count, D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE);
  if (!rects) count = 0;
  CommandStream& stream = open();
  // Scissors follow the same rule and share the viewport dirty bit.
  stream.record_data(rects, count * sizeof(D3D11_RECT), [count](GlExec& e, const std::byte* data) {
    std::memcpy(e.state.scissors, data, count * sizeof(D3D11_RECT));
    e.state.scissor_count = count;
    e.dirty |= dirty_viewports;
  });
  close();
}

void ContextBase::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) {
  count = std::min(count, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT);
  struct Targets {
    GlAttachmentView* colors[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
    GlAttachmentView* depth;
    UINT count;
  } targets{};
  for (UINT i = 0; i < count; ++i)
    targets.colors[i] = views && views[i] ? static_cast<RenderTargetView*>(views[i])->gl() : nullptr;
  targets.depth = depth ? static_cast<DepthStencilView*>(depth)->gl() : nullptr;
  targets.count = count;
  record([targets](GlExec& e) {
    std::copy(targets.colors, targets.colors + D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, e.state.render_targets);
    e.state.render_target_count = targets.count;
    e.state.depth_target = targets.depth;
    e.dirty |= dirty_targets;
  });
  // Every colour slot is re-held, so views bound beyond the new count are released.
  for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i)
    hold(held_.render_targets[i], i < count && views ? views[i] : nullptr);
  hold(held_.depth_target, depth);
}

void ContextBase::OMSetBlendState(ID3D11BlendState* state, const FLOAT blend_factor[4], UINT sample_mask) {
  GlBlend* gl = state ? static_cast<BlendState*>(state)->gl() : nullptr;
  // A null blend_factor records {1, 1, 1, 1}.
  float factor[4] = {1, 1, 1, 1};
  if (blend_factor) std::copy(blend_factor, blend_factor + 4, factor);
  record([gl, f0 = factor[0], f1 = factor[1], f2 = factor[2], f3 = factor[3], sample_mask](GlExec& e) {
    e.state.blend = gl;
    e.state.blend_factor[0] = f0;
    e.state.blend_factor[1] = f1;
    e.state.blend_factor[2] = f2;
    e.state.blend_factor[3] = f3;
    e.state.sample_mask = sample_mask;
    e.dirty |= dirty_blend;
  });
  hold(held_.blend, state);
}

void ContextBase::OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencil_ref) {
  GlDepthStencil* gl = state ? static_cast<DepthStencilState*>(state)->gl() : nullptr;
  record([gl, stencil_ref](GlExec& e) {
    e.state.depth_stencil = gl;
    e.state.stencil_ref = stencil_ref;
    e.dirty |= dirty_depth_stencil;
  });
  hold(held_.depth_stencil, state);
}

// ---------------------------------------------------------------------------
// Draws and clears

void ContextBase::Draw(UINT vertex_count, UINT start_vertex) {
  // Non-instanced draws are recorded as one instance starting at instance 0.
  record([vertex_count, start_vertex](GlExec& e) { e.draw(vertex_count, start_vertex, 1, 0); });
}

void ContextBase::DrawIndexed(UINT index_count, UINT start_index, INT base_vertex) {
  record([index_count, start_index, base_vertex](GlExec& e) {
    e.draw_indexed(index_count, start_index, base_vertex, 1, 0);
  });
}

void ContextBase::DrawInstanced(UINT vertex_count, UINT instance_count, UINT start_vertex, UINT start_instance) {
  record([=](GlExec& e) { e.draw(vertex_count, start_vertex, instance_count, start_instance); });
}

void ContextBase::DrawIndexedInstanced(UINT index_count, UINT instance_count, UINT start_index, INT base_vertex,
                                       UINT start_instance) {
  record([=](GlExec& e) { e.draw_indexed(index_count, start_index, base_vertex, instance_count, start_instance); });
}

void ContextBase::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) {
  // A null view or colour is ignored. The view is kept for the command but not held, since a clear
  // binds nothing.
  if (!view || !color) return;
  GlAttachmentView* gl = static_cast<RenderTargetView*>(view)->gl();
  keep(view);
  record([gl, c0 = color[0], c1 = color[1], c2 = color[2], c3 = color[3]](GlExec& e) {
    const float c[4] = {c0, c1, c2, c3};
    e.clear_render_target(gl, c);
  });
}

void ContextBase::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil) {
  // The flags, depth and stencil values pass through unchanged to the executor.
  if (!view) return;
  GlAttachmentView* gl = static_cast<DepthStencilView*>(view)->gl();
  keep(view);
  record([gl, flags, depth, stencil](GlExec& e) { e.clear_depth_stencil(gl, flags, depth, stencil); });
}

// ---------------------------------------------------------------------------
// Transfers

void ContextBase::UpdateSubresource(ID3D11Resource* dst, UINT sub, const D3D11_BOX* box, const void* data,
                                    UINT row_pitch, UINT) {
  if (!dst || !data) return;
  if (Buffer* buffer = as_buffer(dst)) {
    const UINT size = buffer->desc().ByteWidth;
    const UINT offset = box ? box->left : 0;
    // For buffers only left and right of the box count, and right is clamped to the size. With
    // size 64 and box 16..100, bytes 16..63 (48 bytes) are written, and an empty or inverted range
    // is dropped.
    const UINT end = box ? std::min(box->right, size) : size;
    if (offset >= end) return;
    GlBuffer* gl = buffer->gl();
    keep(dst);
    CommandStream& stream = open();
    stream.record_data(data, end - offset, [gl, offset, bytes = end - offset](GlExec& e, const std::byte* copy) {
      e.write_buffer(gl, offset, bytes, copy);
    });
    close();
    return;
  }
  Texture* texture = as_texture(dst);
  // An unknown resource or an out-of-range subresource index makes the call do nothing.
  if (!texture || sub >= texture->subresource_count()) return;
  GlTexture* gl = texture->gl();
  // sub modulo MipLevels is the mip level: with 4 levels, sub 6 is level 2.
  const UINT level = sub % texture->desc().MipLevels;
  UINT x = 0, y = 0, width = gl->level_width(level), height = gl->level_height(level);
  if (box) {
    if (box->right <= box->left || box->bottom <= box->top) return;
    x = box->left;
    y = box->top;
    // The box is clipped to the level size. With width 100 and box 90..120, the width is 100-90 =
    // 10; a box starting past the edge gives 0, and the call returns.
    width = std::min(box->right, width) - std::min(x, width);
    height = std::min(box->bottom, height) - std::min(y, height);
  }
  if (width == 0 || height == 0) return;
  const std::size_t row = std::size_t{width} * gl->format->bytes_per_texel;
  // A zero row_pitch means the caller's rows are tightly packed.
  const std::size_t pitch = row_pitch ? row_pitch : row;
  keep(dst);
  // A large upload with nothing queued before it is cheaper done at once from the
  // caller's memory than copied into the queue first.
  if (!deferred() && pitch == row && row * height >= kDirectUploadBytes && device_->gl().nothing_queued()) {
    const void* texels = data;
    device_->gl().call([&](GlExec& e) { e.write_texture(gl, sub, x, y, width, height, texels); });
    return;
  }
  // Otherwise the data is copied now: the caller may reuse its memory as soon as this returns.
  CommandStream& stream = open();
  // record_space reserves row*height bytes in the command; rows are then packed into it.
  std::byte* copy = stream.record_space(row * height, [gl, sub, x, y, width, height](GlExec& e, const std::byte* d) {
    e.write_texture(gl, sub, x, y, width, height, d);
  });
  const auto* source = static_cast<const std::byte*>(data);
  if (pitch == row)
    std::memcpy(copy, source, row * height);
  else
    for (UINT r = 0; r < height; ++r) std::memcpy(copy + r * row, source + r * pitch, row);
  close();
}

void ContextBase::CopyResource(ID3D11Resource* dst, ID3D11Resource* src) {
  // Copying a resource onto itself, or with a null side, does nothing.
  if (!dst || !src || dst == src) return;
  // Both are kept before the type checks, so a mismatched pair that records nothing is still kept.
  keep(dst);
  keep(src);
  if (Buffer* d = as_buffer(dst)) {
    Buffer* s = as_buffer(src);
    if (!s) return;
    // Buffers copy the smaller of the two sizes, from offset 0 to offset 0.
    const UINT bytes = std::min(d->desc().ByteWidth, s->desc().ByteWidth);
    record([dg = d->gl(), sg = s->gl(), bytes](GlExec& e) { e.copy_buffer(dg, 0, sg, 0, bytes); });
    return;
  }
  Texture* d = as_texture(dst);
  Texture* s = as_texture(src);
  if (!d || !s) return;
  // The whole texture copy is left to the executor, including any size or format rules.
  record([dg = d->gl(), sg = s->gl()](GlExec& e) { e.copy_texture(dg, sg); });
}

void ContextBase::CopySubresourceRegion(ID3D11Resource* dst, UINT dst_sub, UINT dst_x, UINT dst_y, UINT,
                                        ID3D11Resource* src, UINT src_sub, const D3D11_BOX* src_box) {
  if (!dst || !src) return;
  keep(dst);
  keep(src);
  if (Buffer* d = as_buffer(dst)) {
    Buffer* s = as_buffer(src);
    if (!s) return;
    const UINT begin = src_box ? src_box->left : 0;
    UINT end = src_box ? src_box->right : s->desc().ByteWidth;
    end = std::min(end, s->desc().ByteWidth);
    // The source range is clamped to the source size, then the length is trimmed to fit from
    // dst_x. For example, source 0..100 into a 64-byte destination at 32 copies 32 bytes.
    if (begin >= end || dst_x >= d->desc().ByteWidth) return;
    const UINT bytes = std::min(end - begin, d->desc().ByteWidth - dst_x);
    record(
        [dg = d->gl(), sg = s->gl(), dst_x, begin, bytes](GlExec& e) { e.copy_buffer(dg, dst_x, sg, begin, bytes); });
    return;
  }
  Texture* d = as_texture(dst);
  Texture* s = as_texture(src);
  if (!d || !s || dst_sub >= d->subresource_count() || src_sub >= s->subresource_count()) return;
  const bool has_box = src_box != nullptr;
  // The box is copied by value and has_box records whether there was one, since the caller's box
  // pointer is not kept for replay.
  const D3D11_BOX box = has_box ? *src_box : D3D11_BOX{};
  record([dg = d->gl(), sg = s->gl(), dst_sub, dst_x, dst_y, src_sub, has_box, box](GlExec& e) {
    e.copy_texture_region(dg, dst_sub, dst_x, dst_y, sg, src_sub, has_box ? &box : nullptr);
  });
}

void ContextBase::ResolveSubresource(ID3D11Resource* dst, UINT dst_sub, ID3D11Resource* src, UINT src_sub,
                                     DXGI_FORMAT) {
  Texture* d = as_texture(dst);
  Texture* s = as_texture(src);
  if (!d || !s) return;
  keep(dst);
  keep(src);
  // The format argument is ignored; the executor resolves between the given subresources.
  record([dg = d->gl(), sg = s->gl(), dst_sub, src_sub](GlExec& e) { e.resolve(dg, dst_sub, sg, src_sub); });
}

HRESULT ContextBase::Map(ID3D11Resource* resource, UINT sub, D3D11_MAP type, UINT, D3D11_MAPPED_SUBRESOURCE* mapped) {
  if (!resource || !mapped) return E_INVALIDARG;
  *mapped = {};
  // A result forced for Map is returned before any other check.
  if (const HRESULT forced = forced_result(testing::D3dCall::Map); FAILED(forced)) return forced;
  if (device_->removed()) return DXGI_ERROR_DEVICE_REMOVED;
  // NO_OVERWRITE is treated like DISCARD. Buffers accept both only when dynamic, and textures
  // never accept them.
  const bool discard = type == D3D11_MAP_WRITE_DISCARD || type == D3D11_MAP_WRITE_NO_OVERWRITE;
  if (Buffer* buffer = as_buffer(resource)) {
    const D3D11_BUFFER_DESC& desc = buffer->desc();
    if (sub != 0) return E_INVALIDARG;
    if (desc.Usage == D3D11_USAGE_DYNAMIC) {
      // Dynamic buffers map their CPU copy at once, without waiting. Only discard-style maps are
      // accepted.
      if (!discard) return E_INVALIDARG;
    } else if (desc.Usage != D3D11_USAGE_STAGING || deferred() || discard) {
      return E_INVALIDARG;
    } else {
      // Staging memory is read and written by queued copies: wait for them.
      GlBuffer* gl = buffer->gl();
      const bool cpu_write = type != D3D11_MAP_READ;
      device_->gl().call([gl, cpu_write](GlExec& e) { e.materialize(gl->stamp, cpu_write); });
    }
    mapped->pData = buffer->gl()->cpu.get();
    // Both pitches of a mapped buffer are its full byte width.
    mapped->RowPitch = desc.ByteWidth;
    mapped->DepthPitch = desc.ByteWidth;
    return S_OK;
  }
  Texture* texture = as_texture(resource);
  if (!texture || sub >= texture->subresource_count()) return E_INVALIDARG;
  GlTexture* gl = texture->gl();
  if (!gl->staging || deferred() || discard) return E_INVALIDARG;
  // Reads require CPU read access and writes require CPU write access; READ_WRITE needs both.
  if ((type == D3D11_MAP_READ || type == D3D11_MAP_READ_WRITE) && !(gl->desc.CPUAccessFlags & D3D11_CPU_ACCESS_READ))
    return E_INVALIDARG;
  if ((type == D3D11_MAP_WRITE || type == D3D11_MAP_READ_WRITE) && !(gl->desc.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE))
    return E_INVALIDARG;
  // Queued copies read and write the memory: wait for them, and for work
  // held back that they depend on. What the caller writes makes new contents.
  const bool cpu_write = type != D3D11_MAP_READ;
  device_->gl().call([gl, cpu_write](GlExec& e) { e.materialize(gl->stamp, cpu_write); });
  // The level picks the pitches, and offsets[sub] locates the subresource inside the one CPU
  // block.
  const UINT level = sub % gl->desc.MipLevels;
  mapped->pData = gl->cpu.get() + gl->offsets[sub];
  mapped->RowPitch = gl->row_pitch(level);
  mapped->DepthPitch = static_cast<UINT>(gl->subresource_bytes(level));
  return S_OK;
}

void ContextBase::Unmap(ID3D11Resource* resource, UINT) {
  Buffer* buffer = as_buffer(resource);
  // Only dynamic buffers upload on Unmap; other resources keep what was written in their CPU
  // memory.
  if (!buffer || buffer->desc().Usage != D3D11_USAGE_DYNAMIC) return;
  GlBuffer* gl = buffer->gl();
  keep(resource);
  CommandStream& stream = open();
  // The whole CPU copy is recorded and written from offset 0, however little of it the caller
  // changed.
  stream.record_data(gl->cpu.get(), gl->size,
                     [gl](GlExec& e, const std::byte* data) { e.write_buffer(gl, 0, gl->size, data); });
  close();
}

// ---------------------------------------------------------------------------
// Command lists and state

void ContextBase::ExecuteCommandList(ID3D11CommandList* list, BOOL restore_context_state) {
  if (!list) return;
  auto* commands = static_cast<CommandList*>(list);
  // The AddRef is owned by Holder and dropped when the command is destroyed, so the list outlives
  // every replay of this command.
  commands->AddRef();
  keep(list);
  struct Holder {
    CommandList* list;
    explicit Holder(CommandList* l) : list(l) {}
    // The move constructor nulls the source, so moving the lambda into the stream still gives one
    // Release in total.
    Holder(Holder&& other) noexcept : list(std::exchange(other.list, nullptr)) {}
    ~Holder() {
      if (list) list->Release();
    }
  };
  const bool restore = restore_context_state != FALSE;
  record([holder = Holder(commands), restore](GlExec& e) {
    // Every command list starts from the default state.
    PipelineState saved;
    // With restore, the state is saved and put back with every dirty bit set so it is re-applied.
    // Without restore, the executor ends in the default state.
    if (restore) saved = e.state;
    e.reset_state();
    e.run_list(holder.list, holder.list->stream());
    if (restore) {
      e.state = saved;
      e.dirty = dirty_all;
    } else {
      e.reset_state();
    }
  });
  // Without restore the bindings are released here too, matching the default state that replay
  // leaves.
  if (!restore) release_bindings();
}

void ContextBase::ClearState() {
  // Resets the recorded state and drops every held binding; objects already kept for queued
  // commands are not affected.
  record([](GlExec& e) { e.reset_state(); });
  release_bindings();
}

}  // namespace platform::d3d
