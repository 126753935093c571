/*
 * Wraps a GlDepthStencil built by create(), the only way to construct the object, and answers
 * GetDesc from the description copied into it.
 */
#pragma once
// ID3D11DepthStencilState: depth test and stencil operations in GL terms.

#include "d3d/device_child.hpp"
#include "d3d/gl_objects.hpp"

namespace platform::d3d {

class DepthStencilState final : public DeviceChild<ID3D11DepthStencilState> {
 public:
  static HRESULT create(Device* device, const D3D11_DEPTH_STENCIL_DESC& desc, DepthStencilState** state);
  void GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) override { *desc = gl_->desc; }
  GlDepthStencil* gl() const { return gl_; }

 protected:
  ~DepthStencilState() override;

 private:
  explicit DepthStencilState(Device* device) : DeviceChild(device) {}
  // Owned by this state and freed on the GL thread by the destructor.
  GlDepthStencil* gl_ = nullptr;
};

}  // namespace platform::d3d
