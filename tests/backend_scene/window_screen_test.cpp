// A window-mode screen on a real X server: its own window, titled after the
// screen, showing the pipe's picture, and following the window's size.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, ...) would break its headers.
#include <X11/Xutil.h>

#include <cstdlib>

#include "backend/device/surface_context.hpp"
#include "backend/device/window.hpp"
#include "platform/testing.hpp"
#include "platform/x11_skip.hpp"
#include "platform/x11_test_peer.hpp"
#include "support/log_capture.hpp"
#include "test_scene.hpp"

namespace corvan::backend::testing {
namespace {

const glm::vec4 kColour{1.0f, 0.5f, 0.25f, 1.0f};

class WindowScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = corvan::testing::x11_unavailable()) GTEST_SKIP() << *why;
    peer = corvan::testing::open_test_display();
    ASSERT_NE(peer, nullptr);
    owner = create_device();
    scene = std::make_unique<TestScene>(*owner, utils::ImgSize{96, 64});
    scene->add_quad({0, 0, 0}, 1.0f, kColour);
    auto [id, record] = scene->backend.screen_service().create_named("Scene Window Test");
    window_screen = &record;
    window_screen->size = {120.7f, 80.2f};
    window_screen->type = 1;
    window_screen->set_surface_callbacks([this](ISurfaceContext* surface) {
      ++callbacks;
      announced = surface;
    });
    TransformPipe& pipe = scene->backend.transform_service().create().second;
    pipe.set_camera(*scene->camera);
    pipe.set_screen(*window_screen);
  }
  void TearDown() override {
    scene.reset();
    owner.reset();
    if (peer) XCloseDisplay(peer);
  }

  ::Window x_window() {
    auto* surface = dynamic_cast<SurfaceContext*>(window_screen->surface());
    return surface ? platform::testing::native_window_id(surface->native_handle()) : 0;
  }
  Rgba x_pixel(int x, int y) {
    XImage* image = XGetImage(peer, x_window(), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {0, 0, 0, 0};
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value), 255};
  }
  // Renders frames until `done` holds (the window's messages are handled by
  // the frames themselves); false after 10 s.
  bool frames_until(const std::function<bool()>& done) {
    return wait_until([&] {
      scene->frame();
      return done();
    });
  }

  Display* peer = nullptr;
  std::unique_ptr<Device> owner;
  std::unique_ptr<TestScene> scene;
  Screen* window_screen = nullptr;
  int callbacks = 0;
  ISurfaceContext* announced = nullptr;
};

TEST_F(WindowScreenTest, WindowShowsThePipesPicture) {
  scene->frame();
  ASSERT_NE(window_screen->surface(), nullptr) << "the window is made in the first frame";
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(announced, window_screen->surface());
  const auto title = corvan::testing::read_property(peer, x_window(), "_NET_WM_NAME");
  EXPECT_EQ(std::string(title.begin(), title.end()), "Scene Window Test");
  EXPECT_EQ(window_screen->size.width, 120.7f) << "a fractional size that truncates to the window's stays";

  EXPECT_TRUE(frames_until([&] { return x_pixel(60, 40) == to_bytes(kColour); }))
      << "the quad never reached the window";
  EXPECT_EQ(x_pixel(2, 2), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(callbacks, 1) << "the callback runs once per surface";
}

TEST_F(WindowScreenTest, ScreenFollowsTheWindowsSize) {
  scene->frame();
  test::LogCapture log(logger());
  XResizeWindow(peer, x_window(), 150, 100);
  XFlush(peer);
  ASSERT_TRUE(frames_until([&] { return window_screen->size.width == 150.0f; }));
  EXPECT_EQ(window_screen->size.height, 100.0f);
  EXPECT_EQ(log.count("Screen Size Dim Change 150 100"), 1u);
  EXPECT_TRUE(frames_until([&] { return x_pixel(75, 50) == to_bytes(kColour); }))
      << "the picture never came back after the resize";
}

}  // namespace
}  // namespace corvan::backend::testing
