#pragma once
// IDXGIFactory: enumerates adapters and makes swap chains for windows.

#include "platform/dxgi.hpp"

namespace platform::d3d {

class Factory final : public platform::ComObject<IDXGIFactory> {
 public:
  HRESULT GetParent(REFIID, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) override;
  HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swap_chain) override;
};

}  // namespace platform::d3d
