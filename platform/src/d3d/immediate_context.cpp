#include "d3d/immediate_context.hpp"

namespace platform::d3d {

HRESULT ImmediateContext::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (riid == __uuidof(ID3D11DeviceContext) || riid == __uuidof(ID3D11DeviceChild) || riid == __uuidof(IUnknown)) {
    *object = static_cast<ID3D11DeviceContext*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

}  // namespace platform::d3d
