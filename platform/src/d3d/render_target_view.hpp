/*
 * Declares the render target view type: instances come only from create, keep the texture they
 * view referenced, and expose the GL attachment used when binding render targets; the destructor
 * is protected.
 */
#pragma once
// ID3D11RenderTargetView: one level (and one layer, or all) of a texture.

#include "d3d/device_child.hpp"
#include "d3d/gl_objects.hpp"

namespace platform::d3d {

class Texture;

class RenderTargetView final : public DeviceChild<ID3D11RenderTargetView> {
 public:
  static HRESULT create(Device* device, ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                        RenderTargetView** view);
  void GetResource(ID3D11Resource** resource) override;
  void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) override { *desc = desc_; }
  GlAttachmentView* gl() const { return gl_; }

 protected:
  ~RenderTargetView() override;

 private:
  explicit RenderTargetView(Device* device) : DeviceChild(device) {}
  Texture* texture_ = nullptr;  // one reference
  GlAttachmentView* gl_ = nullptr;
  D3D11_RENDER_TARGET_VIEW_DESC desc_{};
};

}  // namespace platform::d3d
