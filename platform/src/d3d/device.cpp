/*
 * Owns the GL thread and the immediate context, and creates the other Direct3D objects. Each
 * Create method runs creation_check (a forced testing result, then device removal) and checks for
 * a null out pointer before calling the type's own create, with hand_out writing the object out
 * only on success. Lifetime is split between external references, counted down in Release, and
 * internal ones taken by other objects. When the external count reaches zero, the immediate
 * bindings and held-back GL work are dropped and the queue is drained before the internal
 * reference goes. Deferred contexts borrow recording streams from a mutex-guarded pool kept here.
 */
#include "d3d/device.hpp"

#include "d3d/blend_state.hpp"
#include "d3d/buffer.hpp"
#include "d3d/deferred_context.hpp"
#include "d3d/depth_stencil_state.hpp"
#include "d3d/depth_stencil_view.hpp"
#include "d3d/fence.hpp"
#include "d3d/gl_exec.hpp"
#include "d3d/immediate_context.hpp"
#include "d3d/input_layout.hpp"
#include "d3d/rasterizer_state.hpp"
#include "d3d/render_target_view.hpp"
#include "d3d/sampler_state.hpp"
#include "d3d/shader.hpp"
#include "d3d/shader_resource_view.hpp"
#include "d3d/texture.hpp"

namespace platform::d3d {

using testing::D3dCall;

// Starts the GL thread before allocating anything, so a failed start returns
// DXGI_ERROR_UNSUPPORTED with no device; GL_MAX_SAMPLES is read once, and a non-positive answer is
// stored as 1.
HRESULT Device::create(D3D_FEATURE_LEVEL level, UINT flags, Device** out) {
  auto gl = GlThread::start();
  if (!gl) return DXGI_ERROR_UNSUPPORTED;
  auto* device = new Device;
  device->gl_ = std::move(gl);
  device->feature_level_ = level;
  device->flags_ = flags;
  GLint samples = 1;
  // samples is captured by reference and read right after, so this relies on call having run the
  // lambda before it returns.
  device->gl_->call([&samples](GlExec&) { glGetIntegerv(GL_MAX_SAMPLES, &samples); });
  device->max_samples_ = samples > 0 ? static_cast<UINT>(samples) : 1;
  device->immediate_ = new ImmediateContext(device);
  *out = device;
  return S_OK;
}

void* Device::find_interface(REFIID riid) {
  if (riid == __uuidof(IDXGIDevice) || riid == __uuidof(IDXGIObject)) return static_cast<IDXGIDevice*>(&dxgi_face_);
  return ComObject::find_interface(riid);
}

ULONG Device::Release() {
  // Only external references are counted here; internal references taken with add_internal, as a
  // deferred context does, keep the device alive after this reaches zero.
  const ULONG left = --external_refs_;
  if (left == 0) {
    // Nobody outside can use the immediate context any more: drop what it binds,
    // and let the GL thread let go of what queued work still holds, so that the
    // device normally ends here, on the caller's thread.
    immediate_->release_bindings();
    // Work held back is needed by nobody now; what it holds (command lists,
    // and through them this device) goes.
    gl().call([](GlExec& e) { e.drop_held_back(); });
    // Drains after dropping held-back work, so the GL thread has let go of those holdings before
    // the internal reference is released.
    gl().drain();
    release_internal();
  }
  // Returns the local count, since release_internal may have ended the device.
  return left;
}

Device::~Device() {
  // Pending immediate commands are submitted before the thread is shut down, and the immediate
  // context is deleted only after that.
  immediate_->submit();
  GlThread::shut_down(std::move(gl_));
  delete immediate_;
}

namespace {
// Enough for the lists of a busy frame; a stream that carried a large upload
// lets its blocks go instead of keeping them here.
constexpr std::size_t kKeptRecordingStreams = 64;
// A stream whose capacity exceeds 256 KiB is not pooled, and at most 64 streams are kept.
constexpr std::size_t kKeptRecordingBytes = 256 * 1024;
}  // namespace

// Hands out the most recently returned stream; the lock covers only the pool, so when the pool is
// empty a new stream is allocated outside it.
std::unique_ptr<CommandStream> Device::take_recording_stream() {
  {
    std::lock_guard lock(recording_streams_mutex_);
    if (!recording_streams_.empty()) {
      std::unique_ptr<CommandStream> stream = std::move(recording_streams_.back());
      recording_streams_.pop_back();
      return stream;
    }
  }
  return std::make_unique<CommandStream>();
}

void Device::give_back_recording_stream(std::unique_ptr<CommandStream> stream) {
  if (!stream) return;
  // The commands (and what they hold) go now, whether or not the blocks stay.
  stream->clear();
  // For example, a stream with 300 KiB capacity is freed, and so is one returned while 64 are
  // already pooled.
  if (stream->capacity() > kKeptRecordingBytes) return;
  std::lock_guard lock(recording_streams_mutex_);
  if (recording_streams_.size() < kKeptRecordingStreams) recording_streams_.push_back(std::move(stream));
}

std::size_t Device::kept_recording_bytes() {
  std::lock_guard lock(recording_streams_mutex_);
  return capacity_of(recording_streams_);
}

// Submits the immediate context first, so whatever the caller records on the thread comes after
// the commands already queued there.
GlThread& Device::gl() {
  immediate_->submit();
  return *gl_;
}

HRESULT Device::creation_check(D3dCall call) const {
  // A forced testing failure takes precedence over device removal.
  if (const HRESULT forced = forced_result(call); FAILED(forced)) return forced;
  if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
  return S_OK;
}

namespace {
// Writes the out pointer only on success; on failure the caller's earlier *out = nullptr stands.
template <class T, class I>
HRESULT hand_out(HRESULT hr, T*& object, I** out) {
  if (SUCCEEDED(hr)) *out = object;
  return hr;
}
}  // namespace

HRESULT Device::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial, ID3D11Buffer** out) {
  if (!desc) return E_INVALIDARG;
  if (const HRESULT hr = creation_check(D3dCall::CreateBuffer); FAILED(hr)) return hr;
  // A null out pointer gives S_FALSE before Buffer::create runs, so only the checks above are
  // applied to the description.
  if (!out) return S_FALSE;
  *out = nullptr;
  Buffer* buffer = nullptr;
  return hand_out(Buffer::create(this, *desc, initial, &buffer), buffer, out);
}

HRESULT Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                ID3D11Texture2D** out) {
  if (!desc) return E_INVALIDARG;
  if (const HRESULT hr = creation_check(D3dCall::CreateTexture2D); FAILED(hr)) return hr;
  if (!out) return S_FALSE;
  *out = nullptr;
  Texture* texture = nullptr;
  return hand_out(Texture::create(this, *desc, initial, &texture), texture, out);
}

HRESULT Device::CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                         ID3D11ShaderResourceView** out) {
  // Neither the resource nor the description is checked here; both go to the view's own create.
  if (const HRESULT hr = creation_check(D3dCall::CreateShaderResourceView); FAILED(hr)) return hr;
  if (!out) return S_FALSE;
  *out = nullptr;
  ShaderResourceView* view = nullptr;
  return hand_out(ShaderResourceView::create(this, resource, desc, &view), view, out);
}

HRESULT Device::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                       ID3D11RenderTargetView** out) {
  if (const HRESULT hr = creation_check(D3dCall::CreateRenderTargetView); FAILED(hr)) return hr;
  if (!out) return S_FALSE;
  *out = nullptr;
  RenderTargetView* view = nullptr;
  return hand_out(RenderTargetView::create(this, resource, desc, &view), view, out);
}

HRESULT Device::CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                       ID3D11DepthStencilView** out) {
  if (const HRESULT hr = creation_check(D3dCall::CreateDepthStencilView); FAILED(hr)) return hr;
  if (!out) return S_FALSE;
  *out = nullptr;
  DepthStencilView* view = nullptr;
  return hand_out(DepthStencilView::create(this, resource, desc, &view), view, out);
}

HRESULT Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* byte_code,
                                  SIZE_T length, ID3D11InputLayout** out) {
  if (const HRESULT hr = creation_check(D3dCall::CreateInputLayout); FAILED(hr)) return hr;
  if (!out) return S_FALSE;
  *out = nullptr;
  InputLayout* layout = nullptr;
  return hand_out(InputLayout::create(this, elements, count, byte_code, length, &layout), layout, out);
}

// The class-linkage argument is ignored by all three shader creators.
HRESULT Device::CreateVertexShader(const void* byte_code, SIZE_T length, ID3D11ClassLinkage*,
                                   ID3D11VertexShader** out) {
  if (const HRESULT hr = creation_check(D3dCall::CreateVertexShader); FAILED(hr)) return hr;
  if (!out) return S_FALSE;
  *out = nullptr;
  VertexShader* shader = nullptr;
  return hand_out(VertexShader::create(this, byte_code, length, &shader), shader, out);
}

HRESULT Device::CreateGeometryShader(const void* byte_code, SIZE_T length, ID3D11ClassLinkage*,
                                     ID3D11GeometryShader** out) {
  if (const HRESULT hr = creation_check(D3dCall::CreateGeometryShader); FAILED(hr)) return hr;
  if (!out) return S_FALSE;
  *out = nullptr;
  GeometryShader* shader = nullptr;
  return hand_out(GeometryShader::create(this, byte_code, length, &shader), shader, out);
}

HRESULT Device::CreatePixelShader(const void* byte_code, SIZE_T length, ID3D11ClassLinkage*, ID3D11PixelShader** out) {
  if (const HRESULT hr = creation_check(D3dCall::CreatePixelShader); FAILED(hr)) return hr;
  if (!out) return S_FALSE;
  *out = nullptr;
  PixelShader* shader = nullptr;
  return hand_out(PixelShader::create(this, byte_code, length, &shader), shader, out);
}

HRESULT Device::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out) {
  if (!desc) return E_INVALIDARG;
  if (const HRESULT hr = creation_check(D3dCall::CreateBlendState); FAILED(hr)) return hr;
  if (!out) return S_FALSE;
  *out = nullptr;
  BlendState* state = nullptr;
  return hand_out(BlendState::create(this, *desc, &state), state, out);
}

HRESULT Device::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** out) {
  if (!desc) return E_INVALIDARG;
  if (const HRESULT hr = creation_check(D3dCall::CreateDepthStencilState); FAILED(hr)) return hr;
  if (!out) return S_FALSE;
  *out = nullptr;
  DepthStencilState* state = nullptr;
  return hand_out(DepthStencilState::create(this, *desc, &state), state, out);
}

HRESULT Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** out) {
  if (!desc) return E_INVALIDARG;
  if (const HRESULT hr = creation_check(D3dCall::CreateRasterizerState); FAILED(hr)) return hr;
  if (!out) return S_FALSE;
  *out = nullptr;
  RasterizerState* state = nullptr;
  return hand_out(RasterizerState::create(this, *desc, &state), state, out);
}

HRESULT Device::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out) {
  if (!desc) return E_INVALIDARG;
  if (const HRESULT hr = creation_check(D3dCall::CreateSamplerState); FAILED(hr)) return hr;
  if (!out) return S_FALSE;
  *out = nullptr;
  SamplerState* state = nullptr;
  return hand_out(SamplerState::create(this, *desc, &state), state, out);
}

HRESULT Device::CreateDeferredContext(UINT flags, ID3D11DeviceContext** out) {
  if (const HRESULT hr = creation_check(D3dCall::CreateDeferredContext); FAILED(hr)) return hr;
  // Flags must be zero. With a null out pointer no context is made; otherwise the new context's
  // constructor takes an internal device reference.
  if (flags != 0) return E_INVALIDARG;
  if (!out) return S_FALSE;
  *out = new DeferredContext(this);
  return S_OK;
}

HRESULT Device::CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sample_count, UINT* quality_levels) {
  if (!quality_levels) return E_INVALIDARG;
  *quality_levels = 0;
  const FormatInfo* info = texture_format(format);
  if (!info || sample_count == 0) return E_INVALIDARG;
  // A count of 1 always gets one quality level; otherwise the count must be a power of two within
  // GL_MAX_SAMPLES and the format must not be sampled as depth. With a maximum of 8 on a colour
  // format, 4 gives 1 and 6 gives 0, and both return S_OK.
  const bool power_of_two = (sample_count & (sample_count - 1)) == 0;
  if (sample_count == 1 || (power_of_two && sample_count <= max_samples_ && !info->sampled_as_depth))
    *quality_levels = 1;
  return S_OK;
}

void Device::GetImmediateContext(ID3D11DeviceContext** context) {
  // Adds a reference for the caller on each call.
  immediate_->AddRef();
  *context = immediate_;
}

HRESULT Device::CreateFence(UINT64 initial_value, D3D11_FENCE_FLAG flags, REFIID riid, void** fence) {
  if (fence == nullptr) return E_POINTER;
  *fence = nullptr;
  if (flags != D3D11_FENCE_FLAG_NONE) return E_INVALIDARG;
  auto* created = new Fence(this, initial_value);
  const HRESULT hr = created->QueryInterface(riid, fence);
  // Release after QueryInterface drops the reference that creation handed back, so the caller ends
  // up with only what the query added.
  created->Release();
  return hr;
}

}  // namespace platform::d3d

using platform::d3d::Device;

// Clears both out pointers first, so every failure below leaves them null. A forced testing result
// is checked before the SDK version and before the rule that an adapter is given exactly when the
// driver type is UNKNOWN.
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driver_type, HMODULE, UINT flags,
                          const D3D_FEATURE_LEVEL* feature_levels, UINT feature_level_count, UINT sdk_version,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* feature_level,
                          ID3D11DeviceContext** immediate_context) {
  if (device) *device = nullptr;
  if (immediate_context) *immediate_context = nullptr;
  if (const HRESULT forced = platform::d3d::forced_result(platform::testing::D3dCall::D3D11CreateDevice);
      FAILED(forced))
    return forced;
  if (sdk_version != D3D11_SDK_VERSION) return E_INVALIDARG;
  if ((adapter != nullptr) != (driver_type == D3D_DRIVER_TYPE_UNKNOWN)) return E_INVALIDARG;
  static constexpr D3D_FEATURE_LEVEL kDefaults[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                    D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,
                                                    D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
  // A null list or a zero count falls back to the six levels above, tried from 11_0 down.
  if (feature_levels == nullptr || feature_level_count == 0) {
    feature_levels = kDefaults;
    feature_level_count = 6;
  }
  D3D_FEATURE_LEVEL chosen{};
  bool found = false;
  // The first supported level wins: 11_1 entries are skipped, any other unknown value fails the
  // call, and entries after the chosen one are never read. For example, {11_1, 10_0} picks 10_0,
  // while {11_1} alone gives E_INVALIDARG.
  for (UINT i = 0; i < feature_level_count && !found; ++i) {
    switch (feature_levels[i]) {
      case D3D_FEATURE_LEVEL_9_1:
      case D3D_FEATURE_LEVEL_9_2:
      case D3D_FEATURE_LEVEL_9_3:
      case D3D_FEATURE_LEVEL_10_0:
      case D3D_FEATURE_LEVEL_10_1:
      case D3D_FEATURE_LEVEL_11_0:
        chosen = feature_levels[i];
        found = true;
        break;
      case D3D_FEATURE_LEVEL_11_1:
        break;
      default:
        return E_INVALIDARG;
    }
  }
  if (!found) return E_INVALIDARG;
  if (feature_level) *feature_level = chosen;
  // With neither out pointer, the call only reports the level and creates nothing.
  if (!device && !immediate_context) return S_FALSE;
  Device* created = nullptr;
  if (const HRESULT hr = Device::create(chosen, flags, &created); FAILED(hr)) return hr;
  if (immediate_context) created->GetImmediateContext(immediate_context);
  // Without a device out pointer, the external reference from creation is released, leaving the
  // caller with only the context reference.
  if (device)
    *device = created;
  else
    created->Release();
  return S_OK;
}
