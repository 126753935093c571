#pragma once
// ID3D11Texture2D: immutable-storage GL textures; staging textures are CPU
// memory in Direct3D's texel layout, filled and read on the GL thread.

#include "d3d/device_child.hpp"
#include "d3d/gl_objects.hpp"

namespace platform::d3d {

class Texture final : public DeviceChild<ID3D11Texture2D> {
 public:
  static HRESULT create(Device* device, const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* initial,
                        Texture** texture);
  void GetType(D3D11_RESOURCE_DIMENSION* dimension) override { *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D; }
  void GetDesc(D3D11_TEXTURE2D_DESC* desc) override { *desc = gl_->desc; }
  GlTexture* gl() const { return gl_; }
  const D3D11_TEXTURE2D_DESC& desc() const { return gl_->desc; }
  UINT subresource_count() const { return gl_->desc.MipLevels * gl_->desc.ArraySize; }

 protected:
  ~Texture() override;

 private:
  explicit Texture(Device* device) : DeviceChild(device) {}
  GlTexture* gl_ = nullptr;
};

// Full mip chain length of a size.
UINT full_mip_count(UINT width, UINT height);

}  // namespace platform::d3d
