#pragma once
// COM basics: GUIDs, IUnknown with real reference counts, apartment start-up.

#include <atomic>
#include <cstring>
#include <type_traits>

#include "platform/win32_types.hpp"

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using REFIID = const IID&;
using REFGUID = const GUID&;
using CLSID = GUID;
using REFCLSID = const GUID&;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
#define IsEqualGUID(a, b) ((a) == (b))
#define IsEqualIID(a, b) ((a) == (b))

namespace platform {
// Every interface carries its identifier as a static member `interface_id`.
template <class T>
constexpr const GUID& uuid_of() {
  return T::interface_id;
}
}  // namespace platform

#define __uuidof(T) (::platform::uuid_of<T>())
#define IID_PPV_ARGS(pp) \
  __uuidof(std::remove_pointer_t<std::remove_pointer_t<std::remove_reference_t<decltype(pp)>>>), \
      reinterpret_cast<void**>(pp)
#define STDMETHODCALLTYPE

struct IUnknown {
  static constexpr GUID interface_id{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

namespace platform {
// Reference counting shared by every COM object of the layer. `Interfaces` are
// the interfaces the object answers to in QueryInterface besides IUnknown.
template <class Base, class... Extra>
class ComObject : public Base {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (void* found = find_interface(riid)) {
      *object = found;
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG ref_count() const { return refs_; }

 protected:
  // Answers the interfaces of this object; the default walks the Base chain
  // through each interface's `parent_interface` typedef.
  virtual void* find_interface(REFIID riid) { return walk<Base>(riid); }

  template <class I>
  void* walk(REFIID riid) {
    if (riid == uuid_of<I>()) return static_cast<I*>(this);
    if constexpr (requires { typename I::parent_interface; }) {
      return walk<typename I::parent_interface>(riid);
    } else {
      return nullptr;
    }
  }

 private:
  std::atomic<ULONG> refs_{1};
};
}  // namespace platform

// Apartment start-up and shut-down, with Win32's per-thread bookkeeping.
enum COINIT : DWORD {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8,
};
HRESULT CoInitializeEx(void* reserved, DWORD coinit);
void CoUninitialize();
void* CoTaskMemAlloc(SIZE_T bytes);
void CoTaskMemFree(void* memory);
