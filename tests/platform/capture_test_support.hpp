/*
 * Gives the capture tests pixel and frame types, top-level window listing, capture item creation
 * and WindowCapture. WindowCapture's handlers run on the capture thread and change `frames`,
 * `held` and `closed_count` only under `mutex`, notifying `changed`. Tests therefore read these
 * under that mutex or through wait() and frame_count(). Nothing is captured until a test calls
 * session.StartCapture(). stop(), which the destructor also runs, revokes both handlers before
 * closing session and pool.
 */
#pragma once
// A capture of one window as the capture tests use it: a device of its own,
// a free-threaded pool of two buffers, a session, and a FrameArrived handler
// that reads every frame back through a staging copy and keeps it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/capture.hpp"
#include "platform/win32_window_list.hpp"

namespace capture_test {

using namespace winrt::Windows::Graphics;
using namespace winrt::Windows::Graphics::Capture;
using winrt::com_ptr;

struct Pixel {
  std::uint8_t r, g, b, a;
  bool operator==(const Pixel&) const = default;
};
// Prints the channels as numbers rather than as the characters uint8_t would stream as, so failed
// Pixel comparisons read clearly.
inline std::ostream& operator<<(std::ostream& out, const Pixel& p) {
  return out << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}

struct Frame {
  int width = 0;
  int height = 0;
  // The frame's ContentSize, which can differ from width and height, the pool's buffer size.
  SizeInt32 content;
  std::vector<std::uint8_t> rgba;
  // Texels are packed four bytes each with no row padding: in a 160-wide frame, at(0, 45) reads
  // from byte (45 × 160 + 0) × 4 = 28800. x and y must lie inside width and height.
  Pixel at(int x, int y) const {
    const std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
};

// Every top-level window, in the order EnumWindows gives them.
inline std::vector<HWND> enumerate() {
  std::vector<HWND> found;
  EnumWindows(
      [](HWND window, LPARAM out) {
        reinterpret_cast<std::vector<HWND>*>(out)->push_back(window);
        // Returning TRUE keeps the enumeration going, so every window is collected.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Throws winrt::hresult_error when the interop refuses the window, as it does for a null or closed
// handle.
inline GraphicsCaptureItem item_for(HWND window) {
  auto interop = winrt::get_activation_factory<GraphicsCaptureItem, IGraphicsCaptureItemInterop>();
  GraphicsCaptureItem item{nullptr};
  winrt::check_hresult(interop->CreateForWindow(window, winrt::guid_of<GraphicsCaptureItem>(), winrt::put_abi(item)));
  return item;
}

class WindowCapture {
 public:
  explicit WindowCapture(HWND window,
                         DirectX::DirectXPixelFormat format = DirectX::DirectXPixelFormat::R8G8B8A8UIntNormalized) {
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    winrt::check_hresult(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                           d3d_device.put(), nullptr, context.put()));
    com_ptr<::IInspectable> inspectable;
    winrt::check_hresult(CreateDirect3D11DeviceFromDXGIDevice(d3d_device.as<IDXGIDevice>().get(), inspectable.put()));
    device = winrt::Windows::Foundation::IInspectable(inspectable.detach(), winrt::take_ownership_from_abi)
                 .as<DirectX::Direct3D11::IDirect3DDevice>();
    item = item_for(window);
    pool = Direct3D11CaptureFramePool::CreateFreeThreaded(device, format, 2, item.Size());
    session = pool.CreateCaptureSession(item);
    session.IsCursorCaptureEnabled(false);
    frame_token =
        pool.FrameArrived([this](const Direct3D11CaptureFramePool& sender, const auto&) { on_frame(sender); });
    // Counted under the lock so a waiting test sees the change. on_closed runs under the same lock
    // and so must not lock `mutex` itself.
    closed_token = item.Closed([this](const GraphicsCaptureItem&, const auto&) {
      std::lock_guard lock(mutex);
      ++closed_count;
      if (on_closed) on_closed();
      changed.notify_all();
    });
  }
  ~WindowCapture() { stop(); }

  void stop() {
    // A null pool marks a stopped capture, so a second stop() and the destructor after it do
    // nothing.
    if (!pool) return;
    pool.FrameArrived(frame_token);
    item.Closed(closed_token);
    session.Close();
    pool.Close();
    pool = nullptr;
  }

  // Waits until `done` holds (checked under the lock) or 10 s passed.
  bool wait(const std::function<bool()>& done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), done);
  }
  std::size_t frame_count() {
    std::lock_guard lock(mutex);
    return frames.size();
  }

  com_ptr<ID3D11Device> d3d_device;
  com_ptr<ID3D11DeviceContext> context;
  DirectX::Direct3D11::IDirect3DDevice device{nullptr};
  GraphicsCaptureItem item{nullptr};
  Direct3D11CaptureFramePool pool{nullptr};
  GraphicsCaptureSession session{nullptr};
  winrt::event_token frame_token;
  winrt::event_token closed_token;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Frame> frames;
  int closed_count = 0;
  std::function<void()> on_closed;                                     // under the lock, on the capture thread
  std::function<void(const Direct3D11CaptureFramePool&)> after_frame;  // outside the lock, on the capture thread
  bool hold_frames = false;                                            // keep every frame open (its buffer stays out)
  std::vector<Direct3D11CaptureFrame> held;

 private:
  void on_frame(const Direct3D11CaptureFramePool& sender) {
    Direct3D11CaptureFrame frame = sender.TryGetNextFrame();
    if (!frame) return;
    auto access = frame.Surface().as<::Windows::Graphics::DirectX::Direct3D11::IDirect3DDxgiInterfaceAccess>();
    com_ptr<ID3D11Texture2D> texture;
    winrt::check_hresult(access->GetInterface(__uuidof(ID3D11Texture2D), texture.put_void()));
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    com_ptr<ID3D11Texture2D> staging;
    // A new staging texture is made per frame from that frame's own description, so frames of any
    // buffer size can be read.
    winrt::check_hresult(d3d_device->CreateTexture2D(&desc, nullptr, staging.put()));
    context->CopyResource(staging.get(), texture.get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    winrt::check_hresult(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped));
    Frame kept;
    kept.width = static_cast<int>(desc.Width);
    kept.height = static_cast<int>(desc.Height);
    kept.content = frame.ContentSize();
    kept.rgba.resize(std::size_t{desc.Width} * desc.Height * 4);
    // Rows are copied one by one because RowPitch may exceed Width × 4; only Width × 4 bytes of
    // each row are kept.
    for (UINT y = 0; y < desc.Height; ++y)
      std::memcpy(kept.rgba.data() + std::size_t{y} * desc.Width * 4,
                  static_cast<const std::uint8_t*>(mapped.pData) + std::size_t{y} * mapped.RowPitch, desc.Width * 4);
    context->Unmap(staging.get(), 0);
    {
      std::lock_guard lock(mutex);
      frames.push_back(std::move(kept));
      // Keeping the frame object keeps its buffer out of the pool; a frame that is not held is
      // released when this method returns.
      if (hold_frames) held.push_back(frame);
      changed.notify_all();
    }
    // Runs after the lock is dropped, so the callback may close the pool, as one X11 test does.
    if (after_frame) after_frame(sender);
  }
};

}  // namespace capture_test
