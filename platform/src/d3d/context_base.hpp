/*
 * Declares the device-context calls shared by the immediate and deferred contexts, leaving each
 * subclass to choose which stream open() returns, what close() does afterwards, whether keep()
 * retains objects, and what deferred() reports. Commands go through record(), which frames one
 * append to the stream between open() and close(). The references held for bound objects live per
 * slot in held_, are replaced through hold(), and are dropped together by release_bindings.
 */
#pragma once
// What the immediate and deferred contexts share: every call becomes a
// command for the GL thread (queued at once by the immediate context,
// collected in a command list by a deferred one), and the context holds a
// reference to everything bound, as Direct3D does.

#include "d3d/command_stream.hpp"
#include "d3d/device.hpp"
#include "d3d/gl_objects.hpp"

namespace platform::d3d {

class ContextBase : public ID3D11DeviceContext {
 public:
  void GetDevice(ID3D11Device** device) override;

  void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override;
  void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override;
  void GSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override;
  void VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override;
  void PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override;
  void GSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override;
  void VSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override;
  void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override;
  void GSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override;
  void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT count) override;
  void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT count) override;
  void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances, UINT count) override;

  void IASetInputLayout(ID3D11InputLayout* layout) override;
  void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                          const UINT* offsets) override;
  void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override;
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;

  void RSSetState(ID3D11RasterizerState* state) override;
  void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;
  void RSSetScissorRects(UINT count, const D3D11_RECT* rects) override;

  void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) override;
  void OMSetBlendState(ID3D11BlendState* state, const FLOAT blend_factor[4], UINT sample_mask) override;
  void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencil_ref) override;

  void Draw(UINT vertex_count, UINT start_vertex) override;
  void DrawIndexed(UINT index_count, UINT start_index, INT base_vertex) override;
  void DrawInstanced(UINT vertex_count, UINT instance_count, UINT start_vertex, UINT start_instance) override;
  void DrawIndexedInstanced(UINT index_count, UINT instance_count, UINT start_index, INT base_vertex,
                            UINT start_instance) override;

  void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) override;
  void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil) override;

  void UpdateSubresource(ID3D11Resource* dst, UINT dst_subresource, const D3D11_BOX* dst_box, const void* data,
                         UINT row_pitch, UINT depth_pitch) override;
  void CopyResource(ID3D11Resource* dst, ID3D11Resource* src) override;
  void CopySubresourceRegion(ID3D11Resource* dst, UINT dst_subresource, UINT dst_x, UINT dst_y, UINT dst_z,
                             ID3D11Resource* src, UINT src_subresource, const D3D11_BOX* src_box) override;
  void ResolveSubresource(ID3D11Resource* dst, UINT dst_subresource, ID3D11Resource* src, UINT src_subresource,
                          DXGI_FORMAT format) override;
  HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
              D3D11_MAPPED_SUBRESOURCE* mapped) override;
  void Unmap(ID3D11Resource* resource, UINT subresource) override;

  void ExecuteCommandList(ID3D11CommandList* list, BOOL restore_context_state) override;
  void ClearState() override;
  // Flush does nothing, the context reports no creation flags, and signalling a fence through a
  // context is refused with DXGI_ERROR_INVALID_CALL.
  void Flush() override {}
  UINT GetContextFlags() override { return 0; }
  HRESULT Signal(ID3D11Fence*, UINT64) override { return DXGI_ERROR_INVALID_CALL; }

  // Drops every binding reference (the context is back to its default state).
  void release_bindings();

 protected:
  // Only subclasses can create or destroy the object; the virtual destructor lets a ContextBase
  // pointer tear down the whole subclass.
  ContextBase() = default;
  virtual ~ContextBase();

  // Where commands go: open() gives the stream, close() hands it back.
  virtual CommandStream& open() = 0;
  // The deferred context returns its own recording stream from open() and does nothing on close().
  virtual void close() = 0;
  // Deferred contexts keep a reference to everything their command list refers to.
  virtual void keep(IUnknown*) {}
  virtual bool deferred() const = 0;

  // Opens the stream, appends one command, then closes it, so callers never handle the stream
  // directly.
  template <class F>
  void record(F&& f) {
    CommandStream& stream = open();
    stream.record(std::forward<F>(f));
    close();
  }

  // Raw pointer set by the subclass constructor; the deferred context also takes an internal
  // reference on the device for its lifetime.
  Device* device_ = nullptr;

 private:
  // References held for what is bound, slot by slot.
  struct Held {
    // Each slot is a plain IUnknown pointer, zero-initialized, so one hold() routine serves every
    // binding and null means unbound; in the per-stage arrays the first index is the shader stage
    // and the second the API slot.
    IUnknown* constant_buffers[kStageCount][D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
    IUnknown* views[kStageCount][kSrvSlots] = {};
    IUnknown* samplers[kStageCount][D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT] = {};
    IUnknown* shaders[kStageCount] = {};
    IUnknown* input_layout = nullptr;
    // One slot per input-assembler vertex buffer binding, while the index buffer, layout and
    // fixed-function states each need a single pointer.
    IUnknown* vertex_buffers[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    IUnknown* index_buffer = nullptr;
    IUnknown* rasterizer = nullptr;
    IUnknown* blend = nullptr;
    IUnknown* depth_stencil = nullptr;
    IUnknown* render_targets[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
    IUnknown* depth_target = nullptr;
  };
  // Takes the slot by reference so it can replace the held pointer in place.
  void hold(IUnknown*& slot, IUnknown* object);
  // These helpers take a Stage so one body can serve each stage's setter.
  void set_constant_buffers(Stage stage, UINT start, UINT count, ID3D11Buffer* const* buffers);
  void set_views(Stage stage, UINT start, UINT count, ID3D11ShaderResourceView* const* views);
  void set_samplers(Stage stage, UINT start, UINT count, ID3D11SamplerState* const* samplers);
  // Receives the COM shader, which is what held_ stores, separately from its GL shader object.
  void set_shader(Stage stage, IUnknown* shader, GlShader* gl);

  Held held_;
};

}  // namespace platform::d3d
