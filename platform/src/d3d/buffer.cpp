/*
 * Creates D3D11 buffers backed by a GL buffer object, CPU memory, or both. validate rejects
 * descriptions whose usage, CPU access and initial data do not fit together. create then fills a
 * GlBuffer, keeps a zeroed CPU copy for staging and dynamic buffers, and queues GL storage
 * creation on the immediate context. Destruction is queued the same way, so the GL name is deleted
 * on the GL thread after earlier commands.
 */
#include "d3d/buffer.hpp"

#include <cstring>

#include "d3d/gl_exec.hpp"
#include "d3d/immediate_context.hpp"

namespace platform::d3d {
namespace {

HRESULT validate(const D3D11_BUFFER_DESC& desc, const D3D11_SUBRESOURCE_DATA* initial) {
  if (desc.ByteWidth == 0) return E_INVALIDARG;
  // Constant buffers must be a multiple of 16 bytes: 48 passes, 40 fails.
  if ((desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER) && desc.ByteWidth % 16 != 0) return E_INVALIDARG;
  switch (desc.Usage) {
    case D3D11_USAGE_DEFAULT:
      if (desc.CPUAccessFlags != 0) return E_INVALIDARG;
      break;
    case D3D11_USAGE_IMMUTABLE:
      if (desc.CPUAccessFlags != 0 || initial == nullptr) return E_INVALIDARG;
      break;
    case D3D11_USAGE_DYNAMIC:
      if (desc.CPUAccessFlags != D3D11_CPU_ACCESS_WRITE) return E_INVALIDARG;
      break;
    case D3D11_USAGE_STAGING:
      // Staging buffers may not be bound to the pipeline and need some CPU access.
      if (desc.BindFlags != 0 || desc.CPUAccessFlags == 0) return E_INVALIDARG;
      break;
    default:
      return E_INVALIDARG;
  }
  if (initial && initial->pSysMem == nullptr) return E_INVALIDARG;
  return S_OK;
}

}  // namespace

HRESULT Buffer::create(Device* device, const D3D11_BUFFER_DESC& desc, const D3D11_SUBRESOURCE_DATA* initial,
                       Buffer** out) {
  if (const HRESULT hr = validate(desc, initial); FAILED(hr)) return hr;
  auto* buffer = new Buffer(device, desc);
  auto* gl = new GlBuffer;
  gl->size = desc.ByteWidth;
  gl->usage = desc.Usage;
  gl->bind_flags = desc.BindFlags;
  gl->stamp.shape = shape_of(desc.ByteWidth, 0, DXGI_FORMAT_UNKNOWN, desc.Usage == D3D11_USAGE_STAGING);
  buffer->gl_ = gl;
  if (desc.Usage == D3D11_USAGE_STAGING || desc.Usage == D3D11_USAGE_DYNAMIC) {
    // The () value-initialises the copy, so a dynamic buffer created without data starts as zeros.
    gl->cpu.reset(new std::uint8_t[desc.ByteWidth]());
    if (initial) std::memcpy(gl->cpu.get(), initial->pSysMem, desc.ByteWidth);
  }
  // Staging buffers get no GL object and live only in the CPU copy; the destructor deletes a GL
  // name only if one is set.
  if (desc.Usage != D3D11_USAGE_STAGING) {
    auto create = [gl](GlExec&, const std::byte* data) {
      glCreateBuffers(1, &gl->name);
      glNamedBufferStorage(gl->name, gl->size, data, GL_DYNAMIC_STORAGE_BIT);
    };
    // With initial data, the fill callback copies ByteWidth bytes of pSysMem into space that
    // enqueue_filled provides, and the create lambda later receives that space as data.
    if (initial)
      device->immediate().enqueue_filled(
          desc.ByteWidth,
          [initial, bytes = desc.ByteWidth](std::byte* copy) { std::memcpy(copy, initial->pSysMem, bytes); }, create);
    else
      device->immediate().enqueue([create](GlExec& e) { create(e, nullptr); });
  }
  *out = buffer;
  return S_OK;
}

Buffer::~Buffer() {
  device_->immediate().enqueue([gl = gl_](GlExec& e) {
    e.forget_buffer(gl);
    if (gl->name) glDeleteBuffers(1, &gl->name);
    delete gl;
  });
}

}  // namespace platform::d3d
