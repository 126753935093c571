/*
 * Capture items are made for a window handle and answer its size and Closed event. create checks
 * that the window exists, reads its client size and settles which X window a grabber will read.
 * That is the low bits of another program's handle, or our window's X id when it lives on an X11
 * display, or 0 for a headless grab. ItemFactory is the single process-wide interop factory that
 * makes the items. GetSize reads the window directly only while no capture thread is watching the
 * item.
 */
#include "capture/capture_item.hpp"

#include "capture/foreign_window.hpp"
#include "platform/win32_window.hpp"
#include "window/native_window.hpp"

namespace platform::capture {
namespace {

// The size is the client rectangle's extent, e.g. {0, 0, 640, 480} gives 640 x 480. A false result
// means the rectangle could not be read.
bool current_size(HWND window, abi::SizeInt32* size) {
  RECT rect{};
  if (!GetClientRect(window, &rect)) return false;
  *size = {rect.right - rect.left, rect.bottom - rect.top};
  return true;
}

// A function-local static, so Release never deletes it.
class ItemFactory final : public platform::ComObject<IGraphicsCaptureItemInterop> {
 public:
  HRESULT CreateForWindow(HWND window, REFIID riid, void** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    // Any other interface is refused before an item is made. The three accepted ones are all
    // served by the item's IGraphicsCaptureItem pointer.
    if (riid != __uuidof(abi::IGraphicsCaptureItem) && riid != __uuidof(IInspectable) && riid != __uuidof(IUnknown))
      return E_NOINTERFACE;
    CaptureItem* item = nullptr;
    if (const HRESULT hr = CaptureItem::create(window, &item); FAILED(hr)) return hr;
    *result = static_cast<abi::IGraphicsCaptureItem*>(item);
    return S_OK;
  }

  // Lives as long as the process.
  ULONG Release() override { return 1; }
};

}  // namespace

CaptureItem::CaptureItem(HWND window, unsigned long x_window, abi::SizeInt32 size)
    : window_(window), x_window_(x_window), width_(size.Width), height_(size.Height) {}

HRESULT CaptureItem::create(HWND window, CaptureItem** item) {
  *item = nullptr;
  // Both a null handle and one that names no window are refused.
  if (window == nullptr || !IsWindow(window)) return E_INVALIDARG;
  abi::SizeInt32 size;
  if (!current_size(window, &size)) return E_INVALIDARG;
  unsigned long x_window = 0;
  // For another program's window, the X id is the handle's low 32 bits. For one of ours it is only
  // set on an X11 display; otherwise it stays 0 and the item is grabbed headless.
  if (is_foreign_handle(window)) {
    x_window = foreign_x_window(window);
  } else {
    window::NativeWindow native;
    if (window::native_window(window, &native) && native.x11_display != nullptr) x_window = native.x11_window;
  }
  *item = new CaptureItem(window, x_window, size);
  return S_OK;
}

HRESULT CaptureItem::GetSize(abi::SizeInt32* size) {
  if (size == nullptr) return E_POINTER;
  // A watching capture thread keeps the size current through set_size. Once the item is closed,
  // the last size stored is the answer.
  if (watchers_.load() == 0 && !closed_.load()) {
    abi::SizeInt32 now;
    if (current_size(window_, &now)) store(now);
  }
  *size = {width_.load(), height_.load()};
  return S_OK;
}

HRESULT CaptureItem::AddClosed(abi::ItemClosedHandler handler, winrt::event_token* token) {
  if (token == nullptr) return E_POINTER;
  *token = closed_event_.add(std::move(handler));
  return S_OK;
}

HRESULT CaptureItem::RemoveClosed(winrt::event_token token) {
  closed_event_.remove(token);
  return S_OK;
}

void CaptureItem::set_size(abi::SizeInt32 size) { store(size); }

void CaptureItem::store(abi::SizeInt32 size) {
  width_.store(size.Width);
  height_.store(size.Height);
}

void CaptureItem::close() {
  // exchange lets only the first of several concurrent calls raise the event.
  if (closed_.exchange(true)) return;
  closed_event_.raise(static_cast<abi::IGraphicsCaptureItem*>(this));
}

}  // namespace platform::capture

namespace winrt {

template <>
com_ptr<IGraphicsCaptureItemInterop>
get_activation_factory<Windows::Graphics::Capture::GraphicsCaptureItem, IGraphicsCaptureItemInterop>() {
  // It is built once on first use. copy_from takes a reference, but this factory's Release never
  // frees it.
  static platform::capture::ItemFactory factory;
  com_ptr<IGraphicsCaptureItemInterop> result;
  result.copy_from(&factory);
  return result;
}

}  // namespace winrt
