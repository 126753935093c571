#pragma once
// The Windows.Graphics.Capture subset: capture items for windows, free-threaded
// frame pools with their frame-arrived event, capture sessions, captured
// frames and the Direct3D interop between the projection and ID3D11 objects.
//
// On this platform a capture reads the window's pixels from the X server
// (Composite, read through MIT-SHM or else XGetImage) on a capture thread of
// the frame pool, paced by Damage events or, without Damage, by a timer;
// without a display it reads the last image presented to one of our own
// windows. Frames are R8G8B8A8 with alpha 255, without the cursor; their
// surfaces are CPU-readable textures of the pool's device, so copying one into
// a staging texture never leaves the CPU. A window that is resized is seen
// through ConfigureNotify (the item's size), one that goes away through
// DestroyNotify (the item's Closed event, raised once).
//
// Threads: the frame pool's capture thread raises FrameArrived and the item's
// Closed; handlers run there one at a time. Revoking a handler, or closing the
// pool or the session, waits for a handler running on another thread; done
// from inside a handler it does not wait, and a pool closed from its own
// capture thread lets that thread end by itself once the handler returns.
//
// The projection below follows C++/WinRT: classes are reference-counted
// handles over ABI interfaces (as<>, put_abi, get_abi), failures are thrown as
// winrt::hresult_error.

#include <cstdint>
#include <functional>
#include <type_traits>

#include "platform/d3d11.hpp"
#include "platform/dxgi.hpp"
#include "platform/winrt.hpp"

// The object was closed (a session, pool, frame or wrapper after Close).
#define RO_E_CLOSED platform_hr(0x80000013u)

// Minimal inspectable base of the ABI interfaces below.
struct IInspectable : IUnknown {
  static constexpr GUID interface_id{0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};
  using parent_interface = IUnknown;
};

namespace Windows::Graphics::DirectX::Direct3D11 {
// Reaches the ID3D11 object behind a projected device or surface.
struct IDirect3DDxgiInterfaceAccess : IUnknown {
  static constexpr GUID interface_id{0xA9B3D012, 0x3DF2, 0x4EE3, {0xB8, 0xD1, 0x86, 0x95, 0xF4, 0x57, 0xD3, 0xC1}};
  using parent_interface = IUnknown;
  virtual HRESULT GetInterface(REFIID riid, void** object) = 0;
};
}  // namespace Windows::Graphics::DirectX::Direct3D11

// Wraps a Direct3D 11 device for the capture system; `graphics_device`
// answers the projected IDirect3DDevice and IDirect3DDxgiInterfaceAccess.
HRESULT CreateDirect3D11DeviceFromDXGIDevice(IDXGIDevice* dxgi_device, IInspectable** graphics_device);

namespace winrt {

struct event_token {
  std::int64_t value = 0;
  explicit operator bool() const noexcept { return value != 0; }
};

namespace Windows::Graphics {
struct SizeInt32 {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  friend bool operator==(const SizeInt32&, const SizeInt32&) = default;
};
}  // namespace Windows::Graphics

namespace Windows::Graphics::DirectX {
enum class DirectXPixelFormat : std::int32_t {
  Unknown = 0,
  R8G8B8A8UIntNormalized = 28,
  B8G8R8A8UIntNormalized = 87,
};
}  // namespace Windows::Graphics::DirectX

}  // namespace winrt

// The ABI of the projected classes; our own interfaces.
namespace platform::capture::abi {

using winrt::Windows::Graphics::SizeInt32;
using winrt::Windows::Graphics::DirectX::DirectXPixelFormat;

struct IClosable : IInspectable {
  static constexpr GUID interface_id{0x30D5A829, 0x7FA4, 0x4026, {0x83, 0xBB, 0xD7, 0x5B, 0xAE, 0x4E, 0xA9, 0x9E}};
  using parent_interface = IInspectable;
  virtual HRESULT Close() = 0;
};

struct IDirect3DDevice : IClosable {
  static constexpr GUID interface_id{0xA37624AB, 0x8D5F, 0x4650, {0x9D, 0x3E, 0x9E, 0xAE, 0x3D, 0x9B, 0xC6, 0x70}};
  using parent_interface = IClosable;
};

struct IDirect3DSurface : IClosable {
  static constexpr GUID interface_id{0x0BF4A146, 0x13C1, 0x4694, {0xBE, 0xE3, 0x7A, 0xBF, 0x15, 0xEA, 0xF5, 0x86}};
  using parent_interface = IClosable;
};

// Handlers receive the sender's ABI pointer (not owned for the call).
using ItemClosedHandler = std::function<void(struct IGraphicsCaptureItem* sender)>;
using FrameArrivedHandler = std::function<void(struct IFramePool* sender)>;

struct IGraphicsCaptureItem : IInspectable {
  static constexpr GUID interface_id{0x79C3F95B, 0x31F7, 0x4EC2, {0xA4, 0x64, 0x63, 0x2E, 0xF5, 0xD3, 0x07, 0x60}};
  using parent_interface = IInspectable;
  virtual HRESULT GetSize(SizeInt32* size) = 0;
  virtual HRESULT AddClosed(ItemClosedHandler handler, winrt::event_token* token) = 0;
  virtual HRESULT RemoveClosed(winrt::event_token token) = 0;
};

struct ICaptureFrame : IClosable {
  static constexpr GUID interface_id{0xFA50C623, 0x38DA, 0x4B32, {0xAC, 0xF3, 0xFA, 0x97, 0x34, 0xAD, 0x80, 0x0E}};
  using parent_interface = IClosable;
  virtual HRESULT GetSurface(IDirect3DSurface** surface) = 0;
  virtual HRESULT GetContentSize(SizeInt32* size) = 0;
};

struct ICaptureSession : IClosable {
  static constexpr GUID interface_id{0x814E42A9, 0xF70F, 0x4AD7, {0x93, 0x9B, 0xFD, 0xDC, 0xC6, 0xEB, 0x88, 0x0D}};
  using parent_interface = IClosable;
  virtual HRESULT StartCapture() = 0;
  virtual HRESULT GetIsCursorCaptureEnabled(bool* enabled) = 0;
  virtual HRESULT SetIsCursorCaptureEnabled(bool enabled) = 0;
};

struct IFramePool : IClosable {
  static constexpr GUID interface_id{0x24EB6D22, 0x1975, 0x422E, {0x82, 0xE7, 0x78, 0x0D, 0xBD, 0x8D, 0xDF, 0x24}};
  using parent_interface = IClosable;
  // Null without failure when no frame is waiting.
  virtual HRESULT TryGetNextFrame(ICaptureFrame** frame) = 0;
  virtual HRESULT AddFrameArrived(FrameArrivedHandler handler, winrt::event_token* token) = 0;
  virtual HRESULT RemoveFrameArrived(winrt::event_token token) = 0;
  virtual HRESULT CreateCaptureSession(IGraphicsCaptureItem* item, ICaptureSession** session) = 0;
};

HRESULT CreateFreeThreadedFramePool(IDirect3DDevice* device, DirectXPixelFormat format, std::int32_t buffers,
                                    SizeInt32 size, IFramePool** pool);

}  // namespace platform::capture::abi

// Makes capture items (the activation factory's window interop).
struct IGraphicsCaptureItemInterop : IUnknown {
  static constexpr GUID interface_id{0x3628E81B, 0x3CAC, 0x4C60, {0xB7, 0xF4, 0x23, 0xCE, 0x0E, 0x0C, 0x33, 0x56}};
  using parent_interface = IUnknown;
  // `riid` must ask for the item; fails for a window that does not exist.
  virtual HRESULT CreateForWindow(HWND window, REFIID riid, void** result) = 0;
};

namespace winrt {

struct take_ownership_from_abi_t {};
inline constexpr take_ownership_from_abi_t take_ownership_from_abi{};

namespace Windows::Foundation {

// The base of every projected class: one reference to an ABI object.
class IInspectable {
 public:
  IInspectable(std::nullptr_t = nullptr) noexcept {}
  IInspectable(::IInspectable* abi, take_ownership_from_abi_t) noexcept { abi_.attach(abi); }

  explicit operator bool() const noexcept { return static_cast<bool>(abi_); }

  // A projected class or an ABI interface (as com_ptr) of the same object;
  // throws hresult_no_interface when the object has none.
  template <class To>
  auto as() const {
    if constexpr (requires { typename To::abi_type; }) {
      com_ptr<typename To::abi_type> found = abi_.template as<typename To::abi_type>();
      return To(found.detach(), take_ownership_from_abi);
    } else {
      return abi_.template as<To>();
    }
  }
  template <class To>
  auto try_as() const noexcept {
    if constexpr (requires { typename To::abi_type; }) {
      com_ptr<typename To::abi_type> found = abi_.template try_as<typename To::abi_type>();
      return To(found.detach(), take_ownership_from_abi);
    } else {
      return abi_.template try_as<To>();
    }
  }

  // What winrt::get_abi and winrt::put_abi reach.
  ::IInspectable* abi_pointer() const noexcept { return abi_.get(); }
  void** put_abi_pointer() noexcept { return abi_.put_void(); }
  friend bool operator==(const IInspectable& a, const IInspectable& b) noexcept { return a.abi_ == b.abi_; }

 protected:
  template <class Abi>
  Abi* abi() const {
    if (!abi_) throw_hresult(E_POINTER);
    return static_cast<Abi*>(abi_.get());
  }

 private:
  com_ptr<::IInspectable> abi_;
};

class IClosable : public IInspectable {
 public:
  using abi_type = platform::capture::abi::IClosable;
  using IInspectable::IInspectable;
  void Close() const { check_hresult(abi<abi_type>()->Close()); }
};

template <class Sender, class Args>
using TypedEventHandler = std::function<void(const Sender&, const Args&)>;

}  // namespace Windows::Foundation

inline void* get_abi(const Windows::Foundation::IInspectable& object) noexcept { return object.abi_pointer(); }
inline void** put_abi(Windows::Foundation::IInspectable& object) noexcept { return object.put_abi_pointer(); }

namespace Windows::Graphics::DirectX::Direct3D11 {
class IDirect3DDevice : public Foundation::IInspectable {
 public:
  using abi_type = platform::capture::abi::IDirect3DDevice;
  using IInspectable::IInspectable;
  void Close() const { check_hresult(abi<abi_type>()->Close()); }
};

class IDirect3DSurface : public Foundation::IInspectable {
 public:
  using abi_type = platform::capture::abi::IDirect3DSurface;
  using IInspectable::IInspectable;
  void Close() const { check_hresult(abi<abi_type>()->Close()); }
};
}  // namespace Windows::Graphics::DirectX::Direct3D11

namespace Windows::Graphics::Capture {

class GraphicsCaptureItem : public Foundation::IInspectable {
 public:
  using abi_type = platform::capture::abi::IGraphicsCaptureItem;
  using IInspectable::IInspectable;

  SizeInt32 Size() const {
    SizeInt32 size;
    check_hresult(abi<abi_type>()->GetSize(&size));
    return size;
  }
  event_token Closed(
      const Foundation::TypedEventHandler<GraphicsCaptureItem, Foundation::IInspectable>& handler) const {
    event_token token;
    check_hresult(abi<abi_type>()->AddClosed(
        [handler](abi_type* sender) {
          sender->AddRef();
          handler(GraphicsCaptureItem(sender, take_ownership_from_abi), Foundation::IInspectable());
        },
        &token));
    return token;
  }
  void Closed(const event_token& token) const { check_hresult(abi<abi_type>()->RemoveClosed(token)); }
};

class Direct3D11CaptureFrame : public Foundation::IInspectable {
 public:
  using abi_type = platform::capture::abi::ICaptureFrame;
  using IInspectable::IInspectable;

  DirectX::Direct3D11::IDirect3DSurface Surface() const {
    platform::capture::abi::IDirect3DSurface* surface = nullptr;
    check_hresult(abi<abi_type>()->GetSurface(&surface));
    return DirectX::Direct3D11::IDirect3DSurface(surface, take_ownership_from_abi);
  }
  SizeInt32 ContentSize() const {
    SizeInt32 size;
    check_hresult(abi<abi_type>()->GetContentSize(&size));
    return size;
  }
  // Gives the frame's buffer back to its pool.
  void Close() const { check_hresult(abi<abi_type>()->Close()); }
};

class GraphicsCaptureSession : public Foundation::IInspectable {
 public:
  using abi_type = platform::capture::abi::ICaptureSession;
  using IInspectable::IInspectable;

  void StartCapture() const { check_hresult(abi<abi_type>()->StartCapture()); }
  bool IsCursorCaptureEnabled() const {
    bool enabled = false;
    check_hresult(abi<abi_type>()->GetIsCursorCaptureEnabled(&enabled));
    return enabled;
  }
  void IsCursorCaptureEnabled(bool enabled) const {
    check_hresult(abi<abi_type>()->SetIsCursorCaptureEnabled(enabled));
  }
  void Close() const { check_hresult(abi<abi_type>()->Close()); }
};

class Direct3D11CaptureFramePool : public Foundation::IInspectable {
 public:
  using abi_type = platform::capture::abi::IFramePool;
  using IInspectable::IInspectable;

  static Direct3D11CaptureFramePool CreateFreeThreaded(const DirectX::Direct3D11::IDirect3DDevice& device,
                                                       DirectX::DirectXPixelFormat format, std::int32_t buffers,
                                                       SizeInt32 size) {
    abi_type* pool = nullptr;
    check_hresult(platform::capture::abi::CreateFreeThreadedFramePool(
        static_cast<platform::capture::abi::IDirect3DDevice*>(get_abi(device)), format, buffers, size, &pool));
    return Direct3D11CaptureFramePool(pool, take_ownership_from_abi);
  }

  // Empty when no frame is waiting.
  Direct3D11CaptureFrame TryGetNextFrame() const {
    platform::capture::abi::ICaptureFrame* frame = nullptr;
    check_hresult(abi<abi_type>()->TryGetNextFrame(&frame));
    return Direct3D11CaptureFrame(frame, take_ownership_from_abi);
  }
  event_token FrameArrived(
      const Foundation::TypedEventHandler<Direct3D11CaptureFramePool, Foundation::IInspectable>& handler) const {
    event_token token;
    check_hresult(abi<abi_type>()->AddFrameArrived(
        [handler](abi_type* sender) {
          sender->AddRef();
          handler(Direct3D11CaptureFramePool(sender, take_ownership_from_abi), Foundation::IInspectable());
        },
        &token));
    return token;
  }
  void FrameArrived(const event_token& token) const { check_hresult(abi<abi_type>()->RemoveFrameArrived(token)); }
  GraphicsCaptureSession CreateCaptureSession(const GraphicsCaptureItem& item) const {
    platform::capture::abi::ICaptureSession* session = nullptr;
    check_hresult(abi<abi_type>()->CreateCaptureSession(
        static_cast<platform::capture::abi::IGraphicsCaptureItem*>(get_abi(item)), &session));
    return GraphicsCaptureSession(session, take_ownership_from_abi);
  }
  void Close() const { check_hresult(abi<abi_type>()->Close()); }
};

}  // namespace Windows::Graphics::Capture

template <class T>
constexpr const GUID& guid_of() {
  if constexpr (requires { typename T::abi_type; }) {
    return __uuidof(typename T::abi_type);
  } else {
    return __uuidof(T);
  }
}

template <class Class, class Interface>
com_ptr<Interface> get_activation_factory();
// The one factory of this subset: capture items for windows.
template <>
com_ptr<IGraphicsCaptureItemInterop>
get_activation_factory<Windows::Graphics::Capture::GraphicsCaptureItem, IGraphicsCaptureItemInterop>();

}  // namespace winrt
