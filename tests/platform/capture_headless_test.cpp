// Window listing and capture without a display: the desktop is our own
// windows, and a capture reads what a swap chain last presented to one.

#include <gtest/gtest.h>

#include <algorithm>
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

class HeadlessCapture : public ::testing::Test {
 protected:
  static constexpr const char* class_name = "Headless Capture Window";

  void SetUp() override {
    ASSERT_TRUE(platform::testing::use_display_backend(DisplayBackendKind::Headless));
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = plain_proc;
    window_class.lpszClassName = class_name;
    RegisterClassA(&window_class);
  }
  void TearDown() override {
    for (HWND window : windows_) {
      if (IsWindow(window)) DestroyWindow(window);
    }
    UnregisterClassA(class_name, nullptr);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    platform::testing::use_display_backend(DisplayBackendKind::X11);
  }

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
    context->ClearRenderTargetView(view.get(), colour);
    ASSERT_EQ(swap_chain->Present(0, 0), S_OK);
    platform::testing::finish_device(device.get());
  }

  std::vector<HWND> windows_;
};

TEST_F(HeadlessCapture, ListsOurOwnWindowsNewestFirst) {
  HWND first = create("Headless First", 100, 50);
  HWND hidden = create("Headless Hidden", 100, 50, false);
  HWND last = create("Headless Last", 100, 50);
  const std::vector<HWND> windows = enumerate();
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows, (std::vector<HWND>{last, hidden, first}));
  EXPECT_FALSE(IsWindowVisible(hidden));
  EXPECT_EQ(FindWindowA(nullptr, "HEADLESS last"), last);
  EXPECT_EQ(FindWindowA(class_name, "Headless First"), first);
  EXPECT_EQ(FindWindowA("Other Class", "Headless First"), nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "Headless"), nullptr);
  // The enumeration stops when the callback says so.
  int calls = 0;
  EXPECT_FALSE(EnumWindows(
      [](HWND, LPARAM count) {
        ++*reinterpret_cast<int*>(count);
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&calls)));
  EXPECT_EQ(calls, 1);
}

TEST_F(HeadlessCapture, CapturesTheLastPresentedImage) {
  HWND window = create("Headless Captured", 64, 48);
  present(window, 64, 48, {1.0f, 0.5f, 0.0f, 0.25f});
  WindowCapture capture(window);
  EXPECT_EQ(capture.item.Size(), (SizeInt32{64, 48}));
  capture.session.StartCapture();
  ASSERT_TRUE(capture.wait([&] { return !capture.frames.empty(); }));
  std::lock_guard lock(capture.mutex);
  const Frame& frame = capture.frames.front();
  EXPECT_EQ(frame.content, (SizeInt32{64, 48}));
  // Alpha is opaque whatever was presented.
  EXPECT_EQ(frame.at(10, 10), (Pixel{0xff, 0x80, 0x00, 0xff}));
}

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
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // several turns of the capture's timer
  EXPECT_EQ(capture.frame_count(), 0u);
}

}  // namespace
