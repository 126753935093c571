/*
 * A DxgiWrapper holds one reference to its wrapped object from construction until Close or
 * destruction. GetInterface answers a QueryInterface on that object, and after Close it answers
 * RO_E_CLOSED. The wrapper has two COM bases, so the IUnknown methods are routed to the ComObject
 * base, giving one reference count and one interface lookup. find_interface adds the access
 * interface to that lookup.
 */
#pragma once
// The projected Direct3D device and surface objects: each wraps one ID3D11
// object and hands it out through IDirect3DDxgiInterfaceAccess.

#include "platform/capture.hpp"

namespace platform::capture {

using ::Windows::Graphics::DirectX::Direct3D11::IDirect3DDxgiInterfaceAccess;

template <class Abi, class Wrapped>
class DxgiWrapper final : public platform::ComObject<Abi>, public IDirect3DDxgiInterfaceAccess {
 public:
  explicit DxgiWrapper(Wrapped* wrapped) : wrapped_(wrapped) {
    if (wrapped_) wrapped_->AddRef();
  }

  // Both bases declare the IUnknown methods. These overrides send each call to the ComObject base,
  // so both views share one count.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    return platform::ComObject<Abi>::QueryInterface(riid, object);
  }
  ULONG AddRef() override { return platform::ComObject<Abi>::AddRef(); }
  ULONG Release() override { return platform::ComObject<Abi>::Release(); }

  HRESULT GetInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (wrapped_ == nullptr) return RO_E_CLOSED;
    return wrapped_->QueryInterface(riid, object);
  }
  HRESULT Close() override {
    // exchange makes a second Close, including the one the destructor makes, do nothing.
    if (Wrapped* wrapped = std::exchange(wrapped_, nullptr)) wrapped->Release();
    return S_OK;
  }
  Wrapped* wrapped() const { return wrapped_; }

 protected:
  ~DxgiWrapper() override { Close(); }
  void* find_interface(REFIID riid) override {
    // The cast adjusts `this` to the access-interface base, which sits apart from the ComObject
    // base.
    if (riid == __uuidof(IDirect3DDxgiInterfaceAccess)) return static_cast<IDirect3DDxgiInterfaceAccess*>(this);
    return platform::ComObject<Abi>::find_interface(riid);
  }

 private:
  Wrapped* wrapped_;
};

using DeviceObject = DxgiWrapper<abi::IDirect3DDevice, ID3D11Device>;
using SurfaceObject = DxgiWrapper<abi::IDirect3DSurface, ID3D11Texture2D>;

// The ID3D11Device behind a projected device (a new reference), or null.
ID3D11Device* device_of(abi::IDirect3DDevice* device);

}  // namespace platform::capture
