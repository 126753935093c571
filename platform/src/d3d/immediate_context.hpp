#pragma once
// The immediate context: every call is queued on the device's GL thread at once.
// It shares the device's reference count, as Direct3D's does.

#include "d3d/context_base.hpp"

namespace platform::d3d {

class ImmediateContext final : public ContextBase {
 public:
  explicit ImmediateContext(Device* device) { device_ = device; }
  ~ImmediateContext() override { release_bindings(); }

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return device_->AddRef(); }
  ULONG Release() override { return device_->Release(); }

  HRESULT FinishCommandList(BOOL, ID3D11CommandList** list) override {
    if (list) *list = nullptr;
    return DXGI_ERROR_INVALID_CALL;
  }
  D3D11_DEVICE_CONTEXT_TYPE GetType() override { return D3D11_DEVICE_CONTEXT_IMMEDIATE; }

 protected:
  CommandStream& open() override { return device_->gl().acquire(); }
  void close() override { device_->gl().release(); }
  bool deferred() const override { return false; }
};

}  // namespace platform::d3d
