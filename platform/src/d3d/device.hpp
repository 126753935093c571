#pragma once
// ID3D11Device: owns the GL thread; creation is free-threaded and never waits
// for the GL thread except where GL must answer (shader compilation).

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "d3d/fault_injection.hpp"
#include "d3d/gl_thread.hpp"
#include "platform/d3d11.hpp"

namespace platform::d3d {

class ImmediateContext;

class Device final : public platform::ComObject<ID3D11Device> {
 public:
  // Null with the failing result when no GL 4.5 context can be made.
  static HRESULT create(D3D_FEATURE_LEVEL level, UINT flags, Device** device);

  HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                       ID3D11Buffer** buffer) override;
  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                          ID3D11Texture2D** texture) override;
  HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                   ID3D11ShaderResourceView** view) override;
  HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                 ID3D11RenderTargetView** view) override;
  HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                 ID3D11DepthStencilView** view) override;
  HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* byte_code, SIZE_T length,
                            ID3D11InputLayout** layout) override;
  HRESULT CreateVertexShader(const void* byte_code, SIZE_T length, ID3D11ClassLinkage* linkage,
                             ID3D11VertexShader** shader) override;
  HRESULT CreateGeometryShader(const void* byte_code, SIZE_T length, ID3D11ClassLinkage* linkage,
                               ID3D11GeometryShader** shader) override;
  HRESULT CreatePixelShader(const void* byte_code, SIZE_T length, ID3D11ClassLinkage* linkage,
                            ID3D11PixelShader** shader) override;
  HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override;
  HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) override;
  HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override;
  HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override;
  HRESULT CreateDeferredContext(UINT flags, ID3D11DeviceContext** context) override;
  HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sample_count, UINT* quality_levels) override;
  D3D_FEATURE_LEVEL GetFeatureLevel() override { return feature_level_; }
  UINT GetCreationFlags() override { return flags_; }
  HRESULT GetDeviceRemovedReason() override { return removed_reason_.load(); }
  void GetImmediateContext(ID3D11DeviceContext** context) override;
  HRESULT CreateFence(UINT64 initial_value, D3D11_FENCE_FLAG flags, REFIID riid, void** fence) override;

  ULONG AddRef() override { return ++external_refs_; }
  ULONG Release() override;
  // References of the device's own objects: the device is destroyed when the
  // last outside reference and the last object are gone.
  void add_internal() { ++internal_refs_; }
  void release_internal() {
    if (--internal_refs_ == 0) delete this;
  }

  // The GL thread's queue, for work that must follow everything the immediate
  // context recorded so far: its pending commands are handed over first.
  GlThread& gl();
  // The queue itself, for the immediate context's own hand-over.
  GlThread& queue() { return *gl_; }
  bool removed() const { return removed_reason_.load() != S_OK; }
  void remove(HRESULT reason) { removed_reason_.store(reason); }
  ImmediateContext& immediate() { return *immediate_; }
  UINT max_samples() const { return max_samples_; }

  // Recording streams of deferred contexts come back with their blocks once
  // their command list is gone, so that recording a frame's lists anew does
  // not allocate. Any thread.
  std::unique_ptr<CommandStream> take_recording_stream();
  void give_back_recording_stream(std::unique_ptr<CommandStream> stream);
  // Bytes of the recording streams given back and kept.
  std::size_t kept_recording_bytes();

 protected:
  ~Device() override;
  void* find_interface(REFIID riid) override;

 private:
  Device() = default;
  // Common checks of every creation call: forced failures, then a lost device.
  HRESULT creation_check(testing::D3dCall call) const;

  // The IDXGIDevice face shares the device's references.
  struct DxgiFace final : IDXGIDevice {
    explicit DxgiFace(Device* owner) : device(owner) {}
    HRESULT QueryInterface(REFIID riid, void** object) override { return device->QueryInterface(riid, object); }
    ULONG AddRef() override { return device->AddRef(); }
    ULONG Release() override { return device->Release(); }
    HRESULT GetParent(REFIID, void** parent) override {
      if (parent) *parent = nullptr;
      return E_NOINTERFACE;
    }
    Device* device;
  };
  DxgiFace dxgi_face_{this};

  std::atomic<ULONG> external_refs_{1};
  std::atomic<ULONG> internal_refs_{1};  // one on behalf of all outside references
  std::unique_ptr<GlThread> gl_;
  ImmediateContext* immediate_ = nullptr;
  std::mutex recording_streams_mutex_;
  std::vector<std::unique_ptr<CommandStream>> recording_streams_;
  std::atomic<HRESULT> removed_reason_{S_OK};
  D3D_FEATURE_LEVEL feature_level_ = D3D_FEATURE_LEVEL_11_0;
  UINT flags_ = 0;
  UINT max_samples_ = 1;
};

}  // namespace platform::d3d
