/*
 * device_of unwraps a projected Direct3D device to the ID3D11Device inside it.
 * CreateDirect3D11DeviceFromDXGIDevice goes the other way: it finds the ID3D11Device behind a DXGI
 * device and wraps it in a new DeviceObject.
 */
#include "capture/d3d_interop.hpp"

namespace platform::capture {

ID3D11Device* device_of(abi::IDirect3DDevice* device) {
  if (device == nullptr) return nullptr;
  winrt::com_ptr<IDirect3DDxgiInterfaceAccess> access;
  // The access interface is released when `access` goes out of scope. The device reference from
  // GetInterface goes to the caller.
  if (FAILED(device->QueryInterface(__uuidof(IDirect3DDxgiInterfaceAccess), access.put_void()))) return nullptr;
  ID3D11Device* d3d_device = nullptr;
  if (FAILED(access->GetInterface(__uuidof(ID3D11Device), reinterpret_cast<void**>(&d3d_device)))) return nullptr;
  return d3d_device;
}

}  // namespace platform::capture

HRESULT CreateDirect3D11DeviceFromDXGIDevice(IDXGIDevice* dxgi_device, IInspectable** graphics_device) {
  if (graphics_device == nullptr) return E_POINTER;
  *graphics_device = nullptr;
  if (dxgi_device == nullptr) return E_INVALIDARG;
  // This com_ptr drops its QueryInterface reference on return. The wrapper's constructor has
  // already added its own.
  winrt::com_ptr<ID3D11Device> device;
  if (const HRESULT hr = dxgi_device->QueryInterface(__uuidof(ID3D11Device), device.put_void()); FAILED(hr)) return hr;
  auto* wrapper = new platform::capture::DeviceObject(device.get());
  *graphics_device = static_cast<platform::capture::abi::IDirect3DDevice*>(wrapper);
  return S_OK;
}
