#pragma once
// ID3D11VertexShader / ID3D11PixelShader / ID3D11GeometryShader: SPIR-V byte
// code translated to GLSL when created, compiled on the GL thread.

#include "d3d/device_child.hpp"
#include "d3d/gl_objects.hpp"

namespace platform::d3d {

template <class Interface, Stage kStage>
class Shader final : public DeviceChild<Interface> {
 public:
  static HRESULT create(Device* device, const void* byte_code, SIZE_T length, Shader** shader);
  GlShader* gl() const { return gl_; }

 protected:
  ~Shader() override;

 private:
  explicit Shader(Device* device) : DeviceChild<Interface>(device) {}
  GlShader* gl_ = nullptr;
};

using VertexShader = Shader<ID3D11VertexShader, Stage::vertex>;
using PixelShader = Shader<ID3D11PixelShader, Stage::pixel>;
using GeometryShader = Shader<ID3D11GeometryShader, Stage::geometry>;

}  // namespace platform::d3d
