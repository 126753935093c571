// Window listing and capture without a display: the desktop is our own
// windows, and a capture reads what a swap chain last presented to one.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture_test_support.hpp"
#include "platform/dxgi.hpp"
#include "platform/testing.hpp"
#include "platform/win32.hpp"

namespace {

using namespace capture_test;
using platform::testing::DisplayBackendKind;

LRESULT CALLBACK plain_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

// Fixture that selects the headless display backend for each test and registers one window class.
// Every window made through create() is recorded so TearDown can destroy it.
class HeadlessCapture : public ::testing::Test {
 protected:
  static constexpr const char* class_name = "Headless Capture Window";

  void SetUp() override {
    // If the backend cannot be selected, the test fails here and its body does not run.
    ASSERT_TRUE(platform::testing::use_display_backend(DisplayBackendKind::Headless));
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = plain_proc;
    window_class.lpszClassName = class_name;
    RegisterClassA(&window_class);
  }
  void TearDown() override {
    // The IsWindow check skips windows a test already destroyed itself, as
    // DestroyingTheWindowRaisesClosedOnce does.
    for (HWND window : windows_) {
      if (IsWindow(window)) DestroyWindow(window);
    }
    UnregisterClassA(class_name, nullptr);
    MSG message;
    // Drains any messages the destroyed windows left in the queue, so the next test starts with an
    // empty one.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    platform::testing::use_display_backend(DisplayBackendKind::X11);
  }

  // Makes a top-level window of the fixture's class at the origin with the given outer size. It is
  // shown unless `shown` is false and is recorded for TearDown.
  HWND create(const char* title, int width, int height, bool shown = true) {
    HWND window = CreateWindowExA(0, class_name, title, WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr, nullptr,
                                  nullptr, nullptr);
    if (shown) ShowWindow(window, SW_SHOW);
    windows_.push_back(window);
    return window;
  }

  // Presents one frame of a colour to the window through a swap chain of a device of the test's own.
  void present(HWND window, UINT width, UINT height, const float (&colour)[4]) {
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    com_ptr<ID3D11Device> device;
    com_ptr<ID3D11DeviceContext> context;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                device.put(), nullptr, context.put()),
              S_OK);
    com_ptr<IDXGIFactory> factory;
    ASSERT_EQ(CreateDXGIFactory(__uuidof(IDXGIFactory), factory.put_void()), S_OK);
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = width;
    desc.BufferDesc.Height = height;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
    com_ptr<IDXGISwapChain> swap_chain;
    ASSERT_EQ(factory->CreateSwapChain(device.get(), &desc, swap_chain.put()), S_OK);
    com_ptr<ID3D11Texture2D> back;
    ASSERT_EQ(swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), back.put_void()), S_OK);
    com_ptr<ID3D11RenderTargetView> view;
    ASSERT_EQ(device->CreateRenderTargetView(back.get(), nullptr, view.put()), S_OK);
    // Clearing the back buffer is the whole frame: every texel gets the colour, so a test may read
    // any point of it.
    context->ClearRenderTargetView(view.get(), colour);
    ASSERT_EQ(swap_chain->Present(0, 0), S_OK);
    // Called after Present on this method's own device. Every COM object made here is released on
    // return, so a later capture can only find what this Present left with the window.
    platform::testing::finish_device(device.get());
  }

  std::vector<HWND> windows_;
};

// Three windows made in the order first, hidden, last must come back newest first, with the hidden
// one included.
TEST_F(HeadlessCapture, ListsOurOwnWindowsNewestFirst) {
  HWND first = create("Headless First", 100, 50);
  HWND hidden = create("Headless Hidden", 100, 50, false);
  HWND last = create("Headless Last", 100, 50);
  const std::vector<HWND> windows = enumerate();
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows, (std::vector<HWND>{last, hidden, first}));
  EXPECT_FALSE(IsWindowVisible(hidden));
  // Title lookup ignores ASCII case but needs the whole title: "HEADLESS last" finds "Headless
  // Last", while the prefix "Headless" finds nothing.
  EXPECT_EQ(FindWindowA(nullptr, "HEADLESS last"), last);
  EXPECT_EQ(FindWindowA(class_name, "Headless First"), first);
  EXPECT_EQ(FindWindowA("Other Class", "Headless First"), nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "Headless"), nullptr);
  // The enumeration stops when the callback says so.
  int calls = 0;
  // EnumWindows returns FALSE when the callback stopped it. The counter passed through LPARAM
  // shows the callback ran only for the first window.
  EXPECT_FALSE(EnumWindows(
      [](HWND, LPARAM count) {
        ++*reinterpret_cast<int*>(count);
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&calls)));
  EXPECT_EQ(calls, 1);
}

// Presented channels are scaled to 255: 0.5 gives 127.5, which reads back as 0x80. The presented
// alpha of 0.25 is expected back as 0xff.
TEST_F(HeadlessCapture, CapturesTheLastPresentedImage) {
  HWND window = create("Headless Captured", 64, 48);
  present(window, 64, 48, {1.0f, 0.5f, 0.0f, 0.25f});
  WindowCapture capture(window);
  EXPECT_EQ(capture.item.Size(), (SizeInt32{64, 48}));
  capture.session.StartCapture();
  // `frames` is checked under the capture's mutex inside wait and read under the lock_guard below,
  // because on_frame appends to it on the capture thread.
  ASSERT_TRUE(capture.wait([&] { return !capture.frames.empty(); }));
  std::lock_guard lock(capture.mutex);
  const Frame& frame = capture.frames.front();
  EXPECT_EQ(frame.content, (SizeInt32{64, 48}));
  // Alpha is opaque whatever was presented.
  EXPECT_EQ(frame.at(10, 10), (Pixel{0xff, 0x80, 0x00, 0xff}));
}

// Destroying the window must raise the item's Closed event exactly once; the count is checked only
// after the first wait has seen it at all.
TEST_F(HeadlessCapture, DestroyingTheWindowRaisesClosedOnce) {
  HWND window = create("Headless Closing", 32, 32);
  present(window, 32, 32, {0.0f, 1.0f, 0.0f, 1.0f});
  WindowCapture capture(window);
  capture.session.StartCapture();
  ASSERT_TRUE(capture.wait([&] { return !capture.frames.empty(); }));
  DestroyWindow(window);
  ASSERT_TRUE(capture.wait([&] { return capture.closed_count > 0; }));
  std::lock_guard lock(capture.mutex);
  EXPECT_EQ(capture.closed_count, 1);
}

TEST_F(HeadlessCapture, NothingPresentedMeansNoFrames) {
  HWND window = create("Headless Empty", 32, 32);
  WindowCapture capture(window);
  capture.session.StartCapture();
  // No present ever reached this window, so even a started capture must deliver nothing in this
  // time.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // several turns of the capture's timer
  EXPECT_EQ(capture.frame_count(), 0u);
}

// A capture whose FrameArrived handler copies every frame into one texture
// of its own, kept from frame to frame, and reads back both that copy and
// the frame's own buffer.
class CopyingCapture {
 public:
  // Bytes of one frame: `copied` comes from the kept staging texture and `frame` is mapped
  // straight from the frame's own buffer. Each is RowPitch × Height long, row padding included.
  struct Read {
    std::vector<std::uint8_t> copied;
    std::vector<std::uint8_t> frame;
  };

  // Builds its own device and wraps it as a WinRT Direct3D device for the pool. Capturing starts
  // here, so frames may arrive before wait_for is first called.
  explicit CopyingCapture(HWND window) {
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    winrt::check_hresult(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                           d3d_device_.put(), nullptr, context_.put()));
    com_ptr<::IInspectable> inspectable;
    winrt::check_hresult(CreateDirect3D11DeviceFromDXGIDevice(d3d_device_.as<IDXGIDevice>().get(), inspectable.put()));
    auto device = winrt::Windows::Foundation::IInspectable(inspectable.detach(), winrt::take_ownership_from_abi)
                      .as<DirectX::Direct3D11::IDirect3DDevice>();
    item_ = item_for(window);
    // One buffer: every frame is grabbed into the same memory.
    pool_ = Direct3D11CaptureFramePool::CreateFreeThreaded(device, DirectX::DirectXPixelFormat::R8G8B8A8UIntNormalized,
                                                           1, item_.Size());
    session_ = pool_.CreateCaptureSession(item_);
    // The handler captures `this`, so the destructor revokes it before closing the session and
    // pool.
    token_ = pool_.FrameArrived([this](const Direct3D11CaptureFramePool& sender, const auto&) { on_frame(sender); });
    session_.StartCapture();
  }
  ~CopyingCapture() {
    pool_.FrameArrived(token_);
    session_.Close();
    pool_.Close();
  }

  // The first frame read from now on whose own buffer holds `pixel` at its
  // first texel; empty after 10 s without one.
  std::optional<Read> wait_for(Pixel pixel) {
    // The predicate runs under mutex_ on each notify. When no read matches, it clears reads_, so
    // each wake inspects only reads that arrived since the previous check; a timeout leaves
    // `found` empty.
    std::unique_lock lock(mutex_);
    reads_.clear();
    std::optional<Read> found;
    changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (Read& read : reads_)
        if (read.frame.size() >= 4 && Pixel{read.frame[0], read.frame[1], read.frame[2], read.frame[3]} == pixel) {
          found = std::move(read);
          return true;
        }
      reads_.clear();
      return false;
    });
    return found;
  }

 private:
  // Maps a CPU-readable texture and copies RowPitch × Height bytes; with a pitch of 128 and 24
  // rows that is 3072 bytes. check_hresult throws if Map fails.
  std::vector<std::uint8_t> read(ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    winrt::check_hresult(context_->Map(texture, 0, D3D11_MAP_READ, 0, &mapped));
    const auto* bytes = static_cast<const std::uint8_t*>(mapped.pData);
    std::vector<std::uint8_t> result(bytes, bytes + std::size_t{mapped.RowPitch} * desc.Height);
    context_->Unmap(texture, 0);
    return result;
  }

  void on_frame(const Direct3D11CaptureFramePool& sender) {
    Direct3D11CaptureFrame frame = sender.TryGetNextFrame();
    if (!frame) return;
    auto access = frame.Surface().as<::Windows::Graphics::DirectX::Direct3D11::IDirect3DDxgiInterfaceAccess>();
    com_ptr<ID3D11Texture2D> texture;
    winrt::check_hresult(access->GetInterface(__uuidof(ID3D11Texture2D), texture.put_void()));
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    // copy_ is made once, from the first frame's description turned into a CPU-readable staging
    // texture, and is reused for every later frame of this capture.
    if (!copy_) {
      desc.Usage = D3D11_USAGE_STAGING;
      desc.BindFlags = 0;
      desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
      winrt::check_hresult(d3d_device_->CreateTexture2D(&desc, nullptr, copy_.put()));
    }
    // The copy is a device call queued on context_, while the second read maps the frame's own
    // buffer. Comparing the two shows whether the copy sees what the capture wrote.
    context_->CopyResource(copy_.get(), texture.get());
    Read result{read(copy_.get()), read(texture.get())};
    // Closing the frame hands the pool's only buffer back, so the next frame can be captured.
    frame.Close();
    std::lock_guard lock(mutex_);
    reads_.push_back(std::move(result));
    changed_.notify_all();
  }

  com_ptr<ID3D11Device> d3d_device_;
  com_ptr<ID3D11DeviceContext> context_;
  GraphicsCaptureItem item_{nullptr};
  Direct3D11CaptureFramePool pool_{nullptr};
  GraphicsCaptureSession session_{nullptr};
  winrt::event_token token_;
  com_ptr<ID3D11Texture2D> copy_;  // capture thread only
  std::mutex mutex_;
  std::condition_variable changed_;
  // Reads since the last clear: on_frame appends to it and wait_for consumes it, both under
  // mutex_.
  std::vector<Read> reads_;
};

// The capture writes a frame's buffer itself, not through a call of the
// device: a copy out of it after the window changed shows the new picture,
// with unchanged work left out as with everything executed.
TEST_F(HeadlessCapture, ACopyOfAFrameShowsTheWindowAsItIsNow) {
  HWND window = create("Headless Copied", 32, 24);
  std::vector<std::uint8_t> copied[2];
  // Runs the same sequence first with unchanged work skipped and then with everything executed.
  // Each round's blue copy is kept for the comparison at the end.
  for (const bool skip : {true, false}) {
    SCOPED_TRACE(skip ? "work left out" : "everything executed");
    platform::testing::set_skip_unchanged_work(skip);
    present(window, 32, 24, {1.0f, 0.0f, 0.0f, 1.0f});
    // A fresh capture each round, made after red was presented, so its first frames show red.
    CopyingCapture capture(window);
    const auto red = capture.wait_for(Pixel{0xff, 0, 0, 0xff});
    ASSERT_TRUE(red) << "no frame of the first picture";
    EXPECT_EQ(red->copied, red->frame);
    // Blue is presented while the capture keeps running; wait_for ignores reads made before it is
    // called.
    present(window, 32, 24, {0.0f, 0.0f, 1.0f, 1.0f});
    const auto blue = capture.wait_for(Pixel{0, 0, 0xff, 0xff});
    ASSERT_TRUE(blue) << "no frame of the second picture";
    EXPECT_EQ(blue->copied, blue->frame) << "the copy shows what the frame holds";
    copied[skip ? 0 : 1] = blue->copied;
  }
  platform::testing::set_skip_unchanged_work(true);
  // Both modes must yield the same bytes for the blue copy.
  EXPECT_EQ(copied[0], copied[1]);
}

}  // namespace
