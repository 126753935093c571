#pragma once
// ID3D11ShaderResourceView: the texture itself, or a GL texture view of part of it.

#include "d3d/device_child.hpp"
#include "d3d/gl_objects.hpp"

namespace platform::d3d {

class Texture;

class ShaderResourceView final : public DeviceChild<ID3D11ShaderResourceView> {
 public:
  static HRESULT create(Device* device, ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                        ShaderResourceView** view);
  void GetResource(ID3D11Resource** resource) override;
  void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) override { *desc = gl_->desc; }
  GlSrv* gl() const { return gl_; }

 protected:
  ~ShaderResourceView() override;

 private:
  explicit ShaderResourceView(Device* device) : DeviceChild(device) {}
  Texture* texture_ = nullptr;  // one reference
  GlSrv* gl_ = nullptr;
};

}  // namespace platform::d3d
