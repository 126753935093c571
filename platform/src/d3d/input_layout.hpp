#pragma once
// ID3D11InputLayout: a vertex array object whose attributes feed the vertex
// shader's inputs by semantic; buffers are bound per slot at draw time.

#include "d3d/device_child.hpp"
#include "d3d/gl_objects.hpp"

namespace platform::d3d {

class InputLayout final : public DeviceChild<ID3D11InputLayout> {
 public:
  // Fails when an input of the vertex shader has no element of its semantic.
  static HRESULT create(Device* device, const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* byte_code,
                        SIZE_T length, InputLayout** layout);
  GlInputLayout* gl() const { return gl_; }

 protected:
  ~InputLayout() override;

 private:
  explicit InputLayout(Device* device) : DeviceChild(device) {}
  GlInputLayout* gl_ = nullptr;
};

}  // namespace platform::d3d
