// Swap chains: headless windows keep the last presented image; X11 windows
// (under Xvfb) are read back with XGetImage.

#include <poll.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <future>

#include "d3d_test_support.hpp"
#include "platform/dxgi.hpp"
#include "platform/testing.hpp"
#include "platform/win32.hpp"
// Xlib's macros (None, Bool, ...) clash with GoogleTest's names: include it last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace d3d_test;
using platform::testing::D3dCall;

// Builds the description every chain here shares. Value-initialisation leaves BufferDesc.Width and
// Height at 0, which the tests expect to mean the window's client size (64 x 48 for the X11
// window). It asks for two buffers and the flip-sequential swap effect.
DXGI_SWAP_CHAIN_DESC chain_desc(HWND window) {
  DXGI_SWAP_CHAIN_DESC d{};
  d.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  d.SampleDesc = {1, 0};
  d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  d.BufferCount = 2;
  d.OutputWindow = window;
  d.Windowed = TRUE;
  d.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
  return d;
}

// Adds a DXGI factory, one chain and its window to the device from DeviceTest. The shaders that
// paint uses are made on its first call.
class SwapChainTest : public FullscreenTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // ASSERT in SetUp stops the test before its body runs if no factory comes back.
    ASSERT_EQ(CreateDXGIFactory(__uuidof(IDXGIFactory), factory.put_void()), S_OK);
  }
  void TearDown() override {
    // The chain is released before its window is destroyed and before the base TearDown. Tests
    // that make their own window leave `window` null and clean up themselves.
    chain = nullptr;
    if (window) platform::testing::destroy_swap_chain_window(window);
    DeviceTest::TearDown();
  }
  com_ptr<ID3D11Texture2D> back_buffer() {
    com_ptr<ID3D11Texture2D> buffer;
    // EXPECT rather than ASSERT, since this returns a value. On failure the returned pointer is
    // null.
    EXPECT_EQ(chain->GetBuffer(0, __uuidof(ID3D11Texture2D), buffer.put_void()), S_OK);
    return buffer;
  }
  // Clears the back buffer to `below`, then paints its top `top_rows` rows in `above`.
  void paint(const float below[4], const float above[4], UINT top_rows) {
    Target target;
    target.texture = back_buffer();
    ASSERT_EQ(device->CreateRenderTargetView(target.texture.get(), nullptr, target.view.put()), S_OK);
    context->ClearRenderTargetView(target.view.get(), below);
    D3D11_TEXTURE2D_DESC d{};
    target.texture->GetDesc(&d);
    ID3D11RenderTargetView* views[] = {target.view.get()};
    context->OMSetRenderTargets(1, views, nullptr);
    // The viewport spans the full width but only rows 0 to top_rows, so the screen-covering
    // triangle lands only there. For example, top_rows 16 of a 48-row buffer paints rows 0 to 15.
    const D3D11_VIEWPORT top{0, 0, float(d.Width), float(top_rows), 0, 1};
    context->RSSetViewports(1, &top);
    if (!vs) make_shaders();
    // Laid out as draw_with reads it: a depth of 0.5 in the first four floats, the colour in the
    // next four, and four of padding. That makes 48 bytes, a multiple of 16 as constant buffers
    // require.
    const float params[12] = {0.5f, 0, 0, 0, above[0], above[1], above[2], above[3], 0, 0, 0, 0};
    auto constants = make_buffer(48, D3D11_BIND_CONSTANT_BUFFER, params);
    draw_with(context.get(), constants.get());
    // Nothing may keep the buffer once the frame is done: a resize needs it free.
    context->ClearState();
  }

  com_ptr<IDXGIFactory> factory;
  com_ptr<IDXGISwapChain> chain;
  HWND window = nullptr;
};

constexpr float kRed[4] = {1, 0, 0, 1};
constexpr float kBlue[4] = {0, 0, 1, 1};
constexpr float kGreen[4] = {0, 1, 0, 1};

TEST_F(SwapChainTest, HeadlessPresentKeepsTheLastImageAndResizeFollowsTheWindow) {
  // Made with no X display, so the window is headless and last_presented_image reads the last
  // image back.
  window = platform::testing::make_swap_chain_window(nullptr, 0, 32, 24);
  auto desc = chain_desc(window);
  ASSERT_EQ(factory->CreateSwapChain(device.get(), &desc, chain.put()), S_OK);
  auto first = back_buffer();
  EXPECT_EQ(first.get(), back_buffer().get()) << "buffer 0 is one object";
  D3D11_TEXTURE2D_DESC d{};
  first->GetDesc(&d);
  EXPECT_EQ(d.Width, 32u);
  EXPECT_EQ(d.Height, 24u);
  // Dropping `first` releases its reference, so it cannot block the ResizeBuffers further down.
  first = nullptr;
  com_ptr<ID3D11Texture2D> other;
  // Only buffer 0 is handed out; asking for index 1 is refused.
  EXPECT_EQ(chain->GetBuffer(1, __uuidof(ID3D11Texture2D), other.put_void()), DXGI_ERROR_INVALID_CALL);

  paint(kBlue, kRed, 8);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  platform::testing::finish_device(device.get());
  platform::testing::PresentedImage image;
  ASSERT_TRUE(platform::testing::last_presented_image(window, image));
  ASSERT_EQ(image.width, 32u);
  ASSERT_EQ(image.height, 24u);
  // The first four bytes are pixel (0,0). They are red, so row 0 is the painted top.
  EXPECT_EQ(std::vector<std::uint8_t>(image.rgba.begin(), image.rgba.begin() + 4),
            (std::vector<std::uint8_t>{255, 0, 0, 255}))
      << "row 0 is the top";
  // The last four bytes are the bottom-right pixel, below the 8 red rows, so they are blue.
  EXPECT_EQ(std::vector<std::uint8_t>(image.rgba.end() - 4, image.rgba.end()),
            (std::vector<std::uint8_t>{0, 0, 255, 255}));

  // The window is resized first. ResizeBuffers with width and height 0 then takes the new 40 x 30
  // size.
  platform::testing::set_swap_chain_window_size(window, 40, 30);
  {
    // `held` keeps a reference until the block ends, and the resize after the block succeeds.
    auto held = back_buffer();
    EXPECT_EQ(chain->ResizeBuffers(2, 0, 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0), DXGI_ERROR_INVALID_CALL)
        << "a reference to the buffer is still out";
  }
  ASSERT_EQ(chain->ResizeBuffers(2, 0, 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0), S_OK);
  back_buffer()->GetDesc(&d);
  EXPECT_EQ(d.Width, 40u);
  EXPECT_EQ(d.Height, 30u);
  paint(kGreen, kGreen, 1);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  platform::testing::finish_device(device.get());
  ASSERT_TRUE(platform::testing::last_presented_image(window, image));
  EXPECT_EQ(image.width, 40u);
  // Byte 1 is the green channel of pixel (0,0); the whole picture is green.
  EXPECT_EQ(image.rgba[1], 255);
}

TEST_F(SwapChainTest, AFourthPresentWaitsWhileThreeAreStillQueued) {
  window = platform::testing::make_swap_chain_window(nullptr, 0, 16, 16);
  auto desc = chain_desc(window);
  ASSERT_EQ(factory->CreateSwapChain(device.get(), &desc, chain.put()), S_OK);
  // hold_device keeps the device from finishing work until the returned callable runs. Meanwhile
  // three presents are accepted at once.
  auto release = platform::testing::hold_device(device.get());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(chain->Present(0, 0), S_OK);
  // The fourth present runs on its own thread because it is expected to block. The lambda captures
  // `chain` by reference, so the future is waited on before the test ends.
  auto fourth = std::async(std::launch::async, [&] { return chain->Present(0, 0); });
  EXPECT_EQ(fourth.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "queued frames must not pile up behind a slow GL thread";
  release();
  ASSERT_EQ(fourth.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(fourth.get(), S_OK);
  platform::testing::finish_device(device.get());
}

TEST_F(SwapChainTest, PresentsIntoAWindowOfTheWindowSystem) {
  // The window class and window come from the win32 layer itself, not make_swap_chain_window, and
  // the headless backend reads them back.
  ASSERT_TRUE(platform::testing::use_display_backend(platform::testing::DisplayBackendKind::Headless));
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = "D3D Swap Chain Test";
  ASSERT_NE(RegisterClassA(&window_class), 0);
  // 120 x 90 is the outer size. The client area inside the borders and caption is what the back
  // buffer must match.
  HWND system_window = CreateWindowExA(0, "D3D Swap Chain Test", "Swap chain", WS_OVERLAPPEDWINDOW, 0, 0, 120, 90,
                                       nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(system_window, nullptr);
  RECT client{};
  GetClientRect(system_window, &client);
  auto desc = chain_desc(system_window);
  ASSERT_EQ(factory->CreateSwapChain(device.get(), &desc, chain.put()), S_OK);
  D3D11_TEXTURE2D_DESC d{};
  back_buffer()->GetDesc(&d);
  EXPECT_EQ(d.Width, UINT(client.right - client.left)) << "the window's client size";
  EXPECT_EQ(d.Height, UINT(client.bottom - client.top));
  paint(kGreen, kRed, 2);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  platform::testing::finish_device(device.get());
  platform::testing::PresentedImage image;
  ASSERT_TRUE(platform::testing::last_presented_image(system_window, image));
  EXPECT_EQ(image.width, d.Width);
  EXPECT_EQ(image.rgba[0], 255);
  // In RGBA bytes the last pixel spans size-4 to size-1, so size-3 is its green channel. The
  // bottom rows lie outside the 2 red rows.
  EXPECT_EQ(image.rgba[image.rgba.size() - 3], 255) << "green at the bottom";
  // Release order: first the chain, then the window it presents into, then the class. Win32
  // refuses to unregister a class while a window of it exists.
  chain = nullptr;
  DestroyWindow(system_window);
  UnregisterClassA("D3D Swap Chain Test", GetModuleHandleA(nullptr));
}

TEST_F(SwapChainTest, FailuresAndLostDevices) {
  window = platform::testing::make_swap_chain_window(nullptr, 0, 8, 8);
  auto desc = chain_desc(window);
  // A handle not made by the window helpers. Creating a chain on it must fail with
  // DXGI_ERROR_INVALID_CALL.
  auto unknown = chain_desc(reinterpret_cast<HWND>(0x1234));
  EXPECT_EQ(factory->CreateSwapChain(device.get(), &unknown, chain.put()), DXGI_ERROR_INVALID_CALL);
  // fail_next makes only the next call of the named kind return the given code. The successful
  // CreateSwapChain after it shows later calls behave normally.
  platform::testing::fail_next(D3dCall::CreateSwapChain, E_OUTOFMEMORY);
  EXPECT_EQ(factory->CreateSwapChain(device.get(), &desc, chain.put()), E_OUTOFMEMORY);
  // A failed creation leaves the out-pointer null.
  EXPECT_EQ(chain, nullptr);
  ASSERT_EQ(factory->CreateSwapChain(device.get(), &desc, chain.put()), S_OK);
  platform::testing::fail_next(D3dCall::GetBuffer, E_FAIL);
  com_ptr<ID3D11Texture2D> buffer;
  EXPECT_EQ(chain->GetBuffer(0, __uuidof(ID3D11Texture2D), buffer.put_void()), E_FAIL);
  platform::testing::fail_next(D3dCall::ResizeBuffers, DXGI_ERROR_DEVICE_REMOVED);
  EXPECT_EQ(chain->ResizeBuffers(2, 0, 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0), DXGI_ERROR_DEVICE_REMOVED);
  platform::testing::fail_next(D3dCall::Present, DXGI_ERROR_DEVICE_RESET);
  EXPECT_EQ(chain->Present(0, 0), DXGI_ERROR_DEVICE_RESET);
  // Once the device is removed, Present answers DXGI_ERROR_DEVICE_REMOVED, whatever reason
  // remove_device was given.
  platform::testing::remove_device(device.get(), DXGI_ERROR_DEVICE_HUNG);
  EXPECT_EQ(chain->Present(0, 0), DXGI_ERROR_DEVICE_REMOVED);
}

// An X11 window of the test's own, presented into through EGL.
class X11SwapChainTest : public SwapChainTest {
 protected:
  // The display opens before the base SetUp, so a missing X server skips the test before any
  // device is made.
  void SetUp() override {
    x = XOpenDisplay(nullptr);
    if (!x) GTEST_SKIP() << "no X display";
    SwapChainTest::SetUp();
    x_window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 64, 48, 0, 0, 0);
    // StructureNotifyMask is what delivers MapNotify and ConfigureNotify to wait_for.
    XSelectInput(x, x_window, StructureNotifyMask);
    XMapWindow(x, x_window);
    // XGetImage needs a viewable window, so the test waits until the server has mapped it.
    ASSERT_TRUE(wait_for(MapNotify)) << "window never mapped";
    // Wraps the existing X window with a 0 x 0 size passed. The first test then finds a 64 x 48
    // back buffer, the X window's size.
    window = platform::testing::make_swap_chain_window(x, x_window, 0, 0);
  }
  void TearDown() override {
    // If SetUp skipped before the base SetUp ran, nothing was made, so nothing is torn down.
    if (!x) return;
    SwapChainTest::TearDown();
    // The chain and its window wrapper go first, then the X window they point at, and the display
    // closes last.
    XDestroyWindow(x, x_window);
    XCloseDisplay(x);
  }
  // A 64 x 48 window of the program's own, shown, and its pixels as the
  // server holds them.
  class OwnWindow {
   public:
    // Registration, creation and the native id are each checked only through ready(). A failure
    // here surfaces there as a failed ASSERT.
    OwnWindow(Display* x, const char* class_name) : x_(x), class_name_(class_name) {
      WNDCLASSA window_class{};
      window_class.lpfnWndProc = DefWindowProcA;
      window_class.hInstance = GetModuleHandleA(nullptr);
      window_class.lpszClassName = class_name;
      registered_ = RegisterClassA(&window_class) != 0;
      handle = CreateWindowExA(0, class_name, class_name, WS_OVERLAPPEDWINDOW, 0, 0, 64, 48, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
      if (handle) ShowWindow(handle, SW_SHOW);
      native = handle ? platform::testing::native_window_id(handle) : 0;
    }
    ~OwnWindow() {
      if (handle) DestroyWindow(handle);
      if (registered_) UnregisterClassA(class_name_, GetModuleHandleA(nullptr));
    }
    // A copy would destroy the window and unregister the class twice.
    OwnWindow(const OwnWindow&) = delete;
    OwnWindow& operator=(const OwnWindow&) = delete;
    bool ready() const { return registered_ && handle && native != 0; }
    unsigned long pixel(int px, int py) const {
      // Reads a 1 x 1 image of the server's copy of the window at (px, py).
      XImage* image = XGetImage(x_, native, px, py, 1, 1, AllPlanes, ZPixmap);
      // This return value does not fit in 24 bits, so it never equals a masked pixel, and a failed
      // read fails the comparison.
      if (!image) return 0xdeadbeefUL;
      // Keeping the low 24 bits lets colours compare as 0xRRGGBB, the form the tests write them
      // in.
      const unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
      XDestroyImage(image);
      return value;
    }

    HWND handle = nullptr;
    Window native = 0;

   private:
    Display* x_;
    const char* class_name_;
    bool registered_ = false;
  };

  // The program's own window, shown, with work skipping on, and a swap chain
  // on it that has presented a picture red in its top `red_rows` rows and
  // blue below.
  void present_on_own_window(const OwnWindow& own, UINT red_rows) {
    ASSERT_TRUE(platform::testing::use_display_backend(platform::testing::DisplayBackendKind::X11));
    // With skipping on, presents of an unchanged picture are left out, and the tests that use this
    // count them.
    platform::testing::set_skip_unchanged_work(true);
    ASSERT_TRUE(own.ready());
    auto desc = chain_desc(own.handle);
    ASSERT_EQ(factory->CreateSwapChain(device.get(), &desc, chain.put()), S_OK);
    paint(kBlue, kRed, red_rows);
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    platform::testing::finish_device(device.get());
    // (10, 4) lies in the red top rows for both red_rows values these tests pass, 16 and 24.
    ASSERT_EQ(own.pixel(10, 4), 0xff0000u);
  }

  // Waits up to 10 s for an event of `type`. Other events read on the way are dropped.
  bool wait_for(int type) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    XEvent event;
    while (std::chrono::steady_clock::now() < deadline) {
      // XPending also flushes queued requests, so the server receives them while this waits.
      while (XPending(x)) {
        XNextEvent(x, &event);
        if (event.type == type) return true;
      }
      pollfd fd{ConnectionNumber(x), POLLIN, 0};
      // Sleeps until the connection has data or 100 ms pass, then checks the deadline again.
      poll(&fd, 1, 100);
    }
    return false;
  }
  // The same read as OwnWindow::pixel, on the test's own X window.
  unsigned long pixel(int px, int py) {
    XImage* image = XGetImage(x, x_window, px, py, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xdeadbeef;
    const unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return value;
  }

  Display* x = nullptr;
  Window x_window = 0;
};

TEST_F(X11SwapChainTest, PresentShowsTheBackBufferUprightAndFollowsResizes) {
  auto desc = chain_desc(window);
  ASSERT_EQ(factory->CreateSwapChain(device.get(), &desc, chain.put()), S_OK);
  D3D11_TEXTURE2D_DESC d{};
  back_buffer()->GetDesc(&d);
  EXPECT_EQ(d.Width, 64u) << "size 0 takes the window's client size";
  EXPECT_EQ(d.Height, 48u);
  // 16 of the 48 rows are red: (10,4) falls in them and (10,40) below them. Red at the top shows
  // the image is not flipped.
  paint(kBlue, kRed, 16);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  platform::testing::finish_device(device.get());
  EXPECT_EQ(pixel(10, 4), 0xff0000u) << "top rows";
  EXPECT_EQ(pixel(10, 40), 0x0000ffu) << "bottom rows";

  XResizeWindow(x, x_window, 80, 60);
  // ResizeBuffers must see the new size, so the test first waits for the server's ConfigureNotify.
  ASSERT_TRUE(wait_for(ConfigureNotify));
  // DXGI_FORMAT_UNKNOWN keeps the buffers' current format.
  ASSERT_EQ(chain->ResizeBuffers(2, 0, 0, DXGI_FORMAT_UNKNOWN, 0), S_OK);
  back_buffer()->GetDesc(&d);
  EXPECT_EQ(d.Width, 80u);
  EXPECT_EQ(d.Height, 60u);
  paint(kGreen, kGreen, 1);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  platform::testing::finish_device(device.get());
  // (79, 59) is the bottom-right pixel of the 80 x 60 window.
  EXPECT_EQ(pixel(79, 59), 0x00ff00u);
}

// The same picture again is not drawn into the window again; a new one shows at once.
TEST_F(X11SwapChainTest, AnUnchangedPictureIsPresentedOnce) {
  platform::testing::set_skip_unchanged_work(true);
  auto desc = chain_desc(window);
  ASSERT_EQ(factory->CreateSwapChain(device.get(), &desc, chain.put()), S_OK);
  paint(kBlue, kRed, 16);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  // The counts are taken after the first present, so the deltas below cover only what follows it.
  const auto before = platform::testing::work_counts(device.get());
  for (int i = 0; i < 5; ++i) ASSERT_EQ(chain->Present(0, 0), S_OK);
  auto after = platform::testing::work_counts(device.get());
  EXPECT_EQ(after.presents_shown - before.presents_shown, 0u);
  EXPECT_EQ(after.presents_skipped - before.presents_skipped, 5u);
  EXPECT_EQ(after.server_round_trips - before.server_round_trips, 0u) << "a present left out asks the server nothing";
  EXPECT_EQ(pixel(10, 4), 0xff0000u);
  // Covered and uncovered: the server cleared the window; the next present draws it again.
  XSetWindowBackground(x, x_window, 0);
  XClearWindow(x, x_window);
  XSync(x, False);
  ASSERT_EQ(pixel(10, 4), 0u);
  // Tells the layer the window lost its contents. The next present, of the unchanged picture, is
  // then expected to be shown.
  platform::testing::note_window_exposed();
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  platform::testing::finish_device(device.get());
  EXPECT_EQ(pixel(10, 4), 0xff0000u) << "exposed window drawn again";
  after = platform::testing::work_counts(device.get());
  // 1 since `before`: only the present after the exposure was shown.
  EXPECT_EQ(after.presents_shown - before.presents_shown, 1u);
  // A new picture shows at once: the shown count reaches 2, and the lower rows, blue before, turn
  // green.
  paint(kGreen, kGreen, 1);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  platform::testing::finish_device(device.get());
  after = platform::testing::work_counts(device.get());
  EXPECT_EQ(after.presents_shown - before.presents_shown, 2u);
  EXPECT_EQ(pixel(10, 40), 0x00ff00u);
}

// Frames paced through a fence, as the editor's are: once the fence has the
// frame's value, the window shows the frame; repeated unchanged frames ask
// the server nothing.
TEST_F(X11SwapChainTest, AFenceBehindAPresentIsReachedOnceTheWindowHasTheFrame) {
  platform::testing::set_skip_unchanged_work(true);
  auto desc = chain_desc(window);
  ASSERT_EQ(factory->CreateSwapChain(device.get(), &desc, chain.put()), S_OK);
  com_ptr<ID3D11Fence> fence;
  ASSERT_EQ(device->CreateFence(0, D3D11_FENCE_FLAG_NONE, IID_PPV_ARGS(fence.put())), S_OK);
  const float* colors[] = {kRed, kGreen, kBlue};
  const unsigned long shown[] = {0xff0000u, 0x00ff00u, 0x0000ffu};
  UINT64 frame = 0;
  for (int i = 0; i < 3; ++i) {
    paint(colors[i], colors[i], 1);
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    // Each frame signals the next fence value right after its present: 1, 2, 3.
    ASSERT_EQ(context->Signal(fence.get(), ++frame), S_OK);
    // With a null event, SetEventOnCompletion waits until the fence reaches `frame`. By then the
    // window must already show that frame.
    ASSERT_EQ(fence->SetEventOnCompletion(frame, nullptr), S_OK);
    // (30,30) lies below the one painted row, so it shows the clear colour, which here equals the
    // painted one.
    EXPECT_EQ(pixel(30, 30), shown[i]) << "frame " << i;
  }
  const auto before = platform::testing::work_counts(device.get());
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    ASSERT_EQ(context->Signal(fence.get(), ++frame), S_OK);
  }
  // Only the last value is waited for. None of the five presents has new drawing, so all five are
  // skipped.
  ASSERT_EQ(fence->SetEventOnCompletion(frame, nullptr), S_OK);
  const auto after = platform::testing::work_counts(device.get());
  EXPECT_EQ(after.presents_skipped - before.presents_skipped, 5u);
  EXPECT_EQ(after.server_round_trips - before.server_round_trips, 0u);
}

// A window of the program uncovered after another client's window lay over
// it: the server fills it with its background and tells the program. The next
// present draws the picture again even when nothing has read the window's
// events since (the frame's message pump runs after its present).
TEST_F(X11SwapChainTest, AnUncoveredWindowIsDrawnAgainByTheNextPresent) {
  OwnWindow own(x, "D3D Uncovered Window Test");
  ASSERT_NO_FATAL_FAILURE(present_on_own_window(own, 16));

  int left = 0, top = 0;
  Window child = 0;
  // The own window's top-left in root coordinates, so the cover lands exactly over it.
  XTranslateCoordinates(x, own.native, DefaultRootWindow(x), 0, 0, &left, &top, &child);
  XSetWindowAttributes attributes{};
  // override_redirect keeps the window manager from placing or decorating the cover.
  attributes.override_redirect = True;
  attributes.background_pixel = 0xff00ff;
  const Window cover = XCreateWindow(x, DefaultRootWindow(x), left, top, 64, 48, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(x, cover);
  // Each XSync waits until the server has handled the map, and then the unmap and destroy. So the
  // uncovering is complete before the pixel is read.
  XSync(x, False);
  XUnmapWindow(x, cover);
  XDestroyWindow(x, cover);
  XSync(x, False);
  ASSERT_EQ(own.pixel(10, 4), 0u) << "the server cleared the uncovered window";

  const auto before = platform::testing::work_counts(device.get());
  // One present draws the cleared window again, so presents_shown rises by 1 from `before`.
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  platform::testing::finish_device(device.get());
  EXPECT_EQ(own.pixel(10, 4), 0xff0000u) << "drawn again";
  EXPECT_EQ(platform::testing::work_counts(device.get()).presents_shown - before.presents_shown, 1u);
  // The chain is released here because `own` is destroyed at the end of the body, before TearDown
  // would release the chain.
  chain = nullptr;
}

// The window's size is not asked again for presents of an unchanged picture:
// a resize by the user (the window system's report of it) still makes the
// next present draw the picture over the whole new window.
TEST_F(X11SwapChainTest, AWindowResizedBetweenUnchangedPresentsIsDrawnAtItsNewSize) {
  OwnWindow own(x, "D3D Resized Window Test");
  // 24 of 48 rows are red, the top half, so (10,40) is blue.
  ASSERT_NO_FATAL_FAILURE(present_on_own_window(own, 24));
  ASSERT_EQ(own.pixel(10, 40), 0x0000ffu);
  const auto before = platform::testing::work_counts(device.get());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(chain->Present(0, 0), S_OK);
  auto after = platform::testing::work_counts(device.get());
  ASSERT_EQ(after.presents_skipped - before.presents_skipped, 3u);
  EXPECT_EQ(after.server_round_trips - before.server_round_trips, 0u);

  // Resized from outside, as by the window manager; the back buffer keeps its size.
  XResizeWindow(x, own.native, 128, 96);
  // XSync makes sure the server has applied the resize before the present.
  XSync(x, False);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  platform::testing::finish_device(device.get());
  after = platform::testing::work_counts(device.get());
  EXPECT_EQ(after.presents_shown - before.presents_shown, 1u) << "the resized window is drawn again";
  // (120, 4) and (120, 90) lie outside the old 64 x 48, so they show the picture only if it is
  // scaled to 128 x 96.
  EXPECT_EQ(own.pixel(120, 4), 0xff0000u) << "the picture fills the new width";
  EXPECT_EQ(own.pixel(120, 90), 0x0000ffu) << "and the new height";
  // Row 40 of 96 maps to back-buffer row 20, inside the 24 red rows, so it is red. Unscaled, it
  // would be blue as before.
  EXPECT_EQ(own.pixel(10, 40), 0xff0000u) << "stretched: the top half is red";
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  after = platform::testing::work_counts(device.get());
  // A second present of the unchanged picture at the same size is skipped again.
  EXPECT_EQ(after.presents_shown - before.presents_shown, 1u) << "drawn once at the new size";
  chain = nullptr;
}

// Presents run twice, each time on fresh devices and a fresh headless window:
// once with unchanged work left out and once with everything executed. What
// the window shows, what is read back and what the calls answer must be the
// same both times.
class PresentsAgree : public ::testing::Test {
 public:
  // One device with its immediate context and a chain on the shared `window`. Several can present
  // into the same window.
  struct Gpu {
    com_ptr<ID3D11Device> device;
    com_ptr<ID3D11DeviceContext> context;
    com_ptr<IDXGISwapChain> chain;
  };

  // Hardware driver at level 11_0 only, with its own factory for the chain. EXPECT is used because
  // the method returns a reference.
  Gpu& add_device() {
    Gpu& gpu = gpus.emplace_back();
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                gpu.device.put(), nullptr, gpu.context.put()),
              S_OK);
    com_ptr<IDXGIFactory> factory;
    EXPECT_EQ(CreateDXGIFactory(__uuidof(IDXGIFactory), factory.put_void()), S_OK);
    auto desc = chain_desc(window);
    EXPECT_EQ(factory->CreateSwapChain(gpu.device.get(), &desc, gpu.chain.put()), S_OK);
    return gpu;
  }
  // Makes a fresh view of buffer 0 on every call. frame uses it only for the clear it records.
  com_ptr<ID3D11RenderTargetView> back_buffer_view(Gpu& gpu) {
    com_ptr<ID3D11Texture2D> buffer;
    EXPECT_EQ(gpu.chain->GetBuffer(0, __uuidof(ID3D11Texture2D), buffer.put_void()), S_OK);
    com_ptr<ID3D11RenderTargetView> view;
    EXPECT_EQ(gpu.device->CreateRenderTargetView(buffer.get(), nullptr, view.put()), S_OK);
    return view;
  }
  // One frame as a renderer records it: a command list that clears the back
  // buffer, and `also` when given, to `colour`.
  void frame(Gpu& gpu, const float colour[4], ID3D11RenderTargetView* also = nullptr) {
    com_ptr<ID3D11DeviceContext> c;
    ASSERT_EQ(gpu.device->CreateDeferredContext(0, c.put()), S_OK);
    c->ClearRenderTargetView(back_buffer_view(gpu).get(), colour);
    if (also) c->ClearRenderTargetView(also, colour);
    com_ptr<ID3D11CommandList> list;
    ASSERT_EQ(c->FinishCommandList(FALSE, list.put()), S_OK);
    gpu.context->ExecuteCommandList(list.get(), FALSE);
  }
  void present(Gpu& gpu) {
    // Present's HRESULT is kept with the read-backs, so both runs must also answer alike.
    kept.push_back(answer(gpu.chain->Present(0, 0)));
    platform::testing::finish_device(gpu.device.get());
  }
  static std::vector<std::uint8_t> answer(HRESULT result) {
    // The HRESULT's bytes in memory order, so it compares like any other read-back.
    std::vector<std::uint8_t> bytes(sizeof result);
    std::memcpy(bytes.data(), &result, sizeof result);
    return bytes;
  }
  // What the window shows now: its size and its pixels.
  void keep_window() {
    platform::testing::PresentedImage image;
    EXPECT_TRUE(platform::testing::last_presented_image(window, image));
    // Width and height packed into one value: 16 x 16 gives 16 * 65536 + 16 = 1048592.
    kept.push_back(answer(static_cast<HRESULT>(image.width * 65536 + image.height)));
    kept.push_back(image.rgba);
  }
  void keep(Gpu& gpu, ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC d{};
    texture->GetDesc(&d);
    d.Usage = D3D11_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    com_ptr<ID3D11Texture2D> staging;
    ASSERT_EQ(gpu.device->CreateTexture2D(&d, nullptr, staging.put()), S_OK);
    gpu.context->CopyResource(staging.get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(gpu.context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    const auto* bytes = static_cast<const std::uint8_t*>(mapped.pData);
    // RowPitch × Height bytes, row padding included, so both runs must agree on that too.
    kept.emplace_back(bytes, bytes + std::size_t{mapped.RowPitch} * d.Height);
    gpu.context->Unmap(staging.get(), 0);
  }

  HWND window = nullptr;
  std::deque<Gpu> gpus;  // each stays where it is as others are added
  std::vector<std::vector<std::uint8_t>> kept;

 protected:
  // Leaves skipping on for later tests, whichever run ended last.
  void TearDown() override { platform::testing::set_skip_unchanged_work(true); }

  using Run = std::function<void(PresentsAgree&)>;
  // One run: it sets the mode and gives `run` a fresh 16 x 16 headless window. Then it releases
  // every device and chain before destroying the window and returns what was kept.
  std::vector<std::vector<std::uint8_t>> outcome(const Run& run, bool skip) {
    platform::testing::set_skip_unchanged_work(skip);
    window = platform::testing::make_swap_chain_window(nullptr, 0, 16, 16);
    run(*this);
    gpus.clear();
    platform::testing::destroy_swap_chain_window(window);
    return std::move(kept);
  }
  void expect_same_both_ways(const Run& run) {
    const auto skipping = outcome(run, true);
    const auto everything = outcome(run, false);
    // Sizes are checked first, because the index loop assumes both runs kept the same number of
    // values.
    ASSERT_EQ(skipping.size(), everything.size());
    for (std::size_t i = 0; i < skipping.size(); ++i)
      EXPECT_TRUE(skipping[i] == everything[i]) << "read-back " << i << " differs";
  }
};

// What the window shows is the window's, not a device's: a device presenting
// its unchanged picture again after another device presented into the window
// draws it again.
TEST_F(PresentsAgree, TwoDevicesPresentingIntoOneWindow) {
  // The window is kept after each step: red, then green, then red again with no new frame from
  // `first`, then green again from `second`.
  expect_same_both_ways([](PresentsAgree& t) {
    Gpu& first = t.add_device();
    Gpu& second = t.add_device();
    t.frame(first, kRed);
    t.present(first);
    t.keep_window();
    t.frame(second, kGreen);
    t.present(second);
    t.keep_window();
    // first's picture is unchanged, but the window shows second's green, so it must be drawn
    // again.
    t.present(first);
    t.keep_window();
    t.frame(second, kGreen);
    t.present(second);
    t.keep_window();
  });
}

// A list held back as unchanged holds views of the back buffer; a resize
// goes through all the same, and what the list was to leave elsewhere is
// there afterwards.
TEST_F(PresentsAgree, AResizeWhileListsAreHeldBack) {
  expect_same_both_ways([](PresentsAgree& t) {
    Gpu& gpu = t.add_device();
    // A second render target outside the swap chain, which each frame before the resize also
    // clears.
    const D3D11_TEXTURE2D_DESC desc = texture_desc(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    com_ptr<ID3D11Texture2D> other;
    ASSERT_EQ(gpu.device->CreateTexture2D(&desc, nullptr, other.put()), S_OK);
    com_ptr<ID3D11RenderTargetView> other_view;
    ASSERT_EQ(gpu.device->CreateRenderTargetView(other.get(), nullptr, other_view.put()), S_OK);
    for (const float* colour : {kRed, kGreen}) {
      t.frame(gpu, colour, other_view.get());
      t.present(gpu);
    }
    // The first frame again: known, held back until something needs it.
    t.frame(gpu, kRed, other_view.get());
    // The resize comes while the red frame is still held back with its back-buffer view.
    platform::testing::set_swap_chain_window_size(t.window, 24, 20);
    t.kept.push_back(answer(gpu.chain->ResizeBuffers(2, 0, 0, DXGI_FORMAT_UNKNOWN, 0)));
    // After the resize, `other` must hold the red of the held-back list.
    t.keep(gpu, other.get());
    t.frame(gpu, kBlue);
    t.present(gpu);
    // The window is kept at its new 24 x 20 size with the blue frame.
    t.keep_window();
  });
}

}  // namespace
