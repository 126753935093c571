#pragma once
// ID3D11BlendState: blend factors, operations and write masks in GL terms.

#include "d3d/device_child.hpp"
#include "d3d/gl_objects.hpp"

namespace platform::d3d {

class BlendState final : public DeviceChild<ID3D11BlendState> {
 public:
  static HRESULT create(Device* device, const D3D11_BLEND_DESC& desc, BlendState** state);
  void GetDesc(D3D11_BLEND_DESC* desc) override { *desc = gl_->desc; }
  GlBlend* gl() const { return gl_; }

 protected:
  ~BlendState() override;

 private:
  explicit BlendState(Device* device) : DeviceChild(device) {}
  GlBlend* gl_ = nullptr;
};

}  // namespace platform::d3d
