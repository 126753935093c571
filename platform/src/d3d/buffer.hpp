/*
 * Declares the buffer wrapper around a GlBuffer; it is made only through the static create and
 * destroyed on its last Release.
 */
#pragma once
// ID3D11Buffer: a GL buffer object, or CPU memory for staging buffers.

#include "d3d/device_child.hpp"
#include "d3d/gl_objects.hpp"

namespace platform::d3d {

class Buffer final : public DeviceChild<ID3D11Buffer> {
 public:
  static HRESULT create(Device* device, const D3D11_BUFFER_DESC& desc, const D3D11_SUBRESOURCE_DATA* initial,
                        Buffer** buffer);
  void GetType(D3D11_RESOURCE_DIMENSION* dimension) override { *dimension = D3D11_RESOURCE_DIMENSION_BUFFER; }
  void GetDesc(D3D11_BUFFER_DESC* desc) override { *desc = desc_; }
  GlBuffer* gl() const { return gl_; }
  const D3D11_BUFFER_DESC& desc() const { return desc_; }

 protected:
  ~Buffer() override;

 private:
  Buffer(Device* device, const D3D11_BUFFER_DESC& desc) : DeviceChild(device), desc_(desc) {}
  // A copy of the creation description, which GetDesc and the context's transfer and Map code
  // read.
  D3D11_BUFFER_DESC desc_;
  // Owned by the Buffer; the destructor's queued command deletes it.
  GlBuffer* gl_ = nullptr;
};

}  // namespace platform::d3d
