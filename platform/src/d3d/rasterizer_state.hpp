#pragma once
// ID3D11RasterizerState: fill, culling, winding, depth bias and clipping in GL terms.

#include "d3d/device_child.hpp"
#include "d3d/gl_objects.hpp"

namespace platform::d3d {

class RasterizerState final : public DeviceChild<ID3D11RasterizerState> {
 public:
  static HRESULT create(Device* device, const D3D11_RASTERIZER_DESC& desc, RasterizerState** state);
  void GetDesc(D3D11_RASTERIZER_DESC* desc) override { *desc = gl_->desc; }
  GlRasterizer* gl() const { return gl_; }

 protected:
  ~RasterizerState() override;

 private:
  explicit RasterizerState(Device* device) : DeviceChild(device) {}
  GlRasterizer* gl_ = nullptr;
};

// GL winding that makes Direct3D's clockwise (or counter-clockwise) triangles front faces.
GLenum gl_front_face(bool counter_clockwise);

}  // namespace platform::d3d
