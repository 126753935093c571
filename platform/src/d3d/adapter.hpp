#pragma once
// IDXGIAdapter: the EGL/GL renderer as one adapter, or a test's fake adapter.

#include <string>

#include "platform/dxgi.hpp"

namespace platform::d3d {

class Adapter final : public platform::ComObject<IDXGIAdapter> {
 public:
  Adapter(IDXGIFactory* factory, const DXGI_ADAPTER_DESC& desc) : factory_(factory), desc_(desc) { factory_->AddRef(); }
  HRESULT GetParent(REFIID riid, void** parent) override { return factory_->QueryInterface(riid, parent); }
  HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override {
    if (!desc) return E_INVALIDARG;
    *desc = desc_;
    return S_OK;
  }

 protected:
  ~Adapter() override { factory_->Release(); }

 private:
  IDXGIFactory* factory_;
  DXGI_ADAPTER_DESC desc_;
};

// The renderer's name (GL_RENDERER), read once per process; empty without GL.
const std::string& renderer_name();

}  // namespace platform::d3d
