/*
 * Declares the sampler state type, whose GetDesc returns the description kept in its GlSampler and
 * whose gl() exposes that object for binding.
 */
#pragma once
// ID3D11SamplerState: a GL sampler object.

#include "d3d/device_child.hpp"
#include "d3d/gl_objects.hpp"

namespace platform::d3d {

class SamplerState final : public DeviceChild<ID3D11SamplerState> {
 public:
  static HRESULT create(Device* device, const D3D11_SAMPLER_DESC& desc, SamplerState** state);
  void GetDesc(D3D11_SAMPLER_DESC* desc) override { *desc = gl_->desc; }
  GlSampler* gl() const { return gl_; }

 protected:
  ~SamplerState() override;

 private:
  explicit SamplerState(Device* device) : DeviceChild(device) {}
  GlSampler* gl_ = nullptr;
};

}  // namespace platform::d3d
