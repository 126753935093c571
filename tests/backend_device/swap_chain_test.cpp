// The swap chain on a real X server: present, resize after the window changed
// size, and the identity of the back-buffer texture.

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, ...) would break its headers.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "backend/device/errors.hpp"
#include "backend/device/surface_context.hpp"
#include "backend/device/swap_chain.hpp"
#include "backend/device/window.hpp"
#include "backend/graph/device.hpp"
#include "platform/testing.hpp"
#include "platform/x11_skip.hpp"
#include "platform/x11_test_peer.hpp"
#include "pump_until.hpp"
#include "support/log_capture.hpp"

using namespace corvan::backend;
using namespace std::chrono_literals;

namespace {

using corvan::backend::test::pump_until;

class SwapChainTest : public ::testing::Test {
 protected:
  // The chain is made only after the surface reports 320 x 240, so its first buffers take that
  // size; the cast gives the concrete type whose back buffer, depth target and levels the tests
  // read.
  void SetUp() override {
    if (const auto why = corvan::testing::x11_unavailable()) GTEST_SKIP() << *why;
    peer = corvan::testing::open_test_display();
    ASSERT_NE(peer, nullptr);
    device = std::make_unique<DeviceDX11>();
    surface = create_surface_context(SurfaceDesc{"Swap Chain Test", 320, 240, std::nullopt});
    ASSERT_TRUE(pump_until([&] { return surface->client_size() == SurfaceSize{320, 240}; }));
    chain = std::dynamic_pointer_cast<SwapChainDX11>(device->create_swap_chain(surface.get()));
    ASSERT_TRUE(chain);
  }
  // Torn down in reverse order of creation, since the chain holds the surface and the device's
  // texture manager.
  void TearDown() override {
    chain.reset();
    surface.reset();
    device.reset();
    if (peer) XCloseDisplay(peer);
  }

  // Resizes the window from outside, as the user or the window manager would.
  void resize_window(unsigned width, unsigned height) {
    // Resizes through the peer connection; XFlush only sends the request, and pump_until waits
    // until the surface has handled the resulting event.
    XResizeWindow(peer, platform::testing::native_window_id(surface->native_handle()), width, height);
    XFlush(peer);
    ASSERT_TRUE(pump_until([&] {
      return surface->client_size() == SurfaceSize{width, height};
    })) << "the window never reached "
        << width << " x " << height;
  }

  Display* peer = nullptr;
  std::unique_ptr<DeviceDX11> device;
  std::unique_ptr<SurfaceContext> surface;
  std::shared_ptr<SwapChainDX11> chain;
};

TEST_F(SwapChainTest, BackBufferIsOneRegisteredTexture) {
  EXPECT_EQ(chain->back_buffer_size(), (SurfaceSize{320, 240}));
  const auto back = chain->back_buffer();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "Swap Chain Bck");
  EXPECT_EQ(back->levels.at(0).meta.size, (corvan::utils::ImgSize{320, 240}));
  EXPECT_TRUE(back->levels.at(0).meta.format == corvan::utils::pix::RGBA8);
  // Every call returns the same shared texture rather than a new one.
  EXPECT_EQ(chain->back_buffer(), back);
  const auto levels = chain->back_buffer_levels();
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_EQ(levels[0].texture, back.get());
  EXPECT_EQ(levels[0].level, 0u);
  // at throws for an unknown id, so not throwing means the back buffer is registered with the
  // device's texture manager.
  EXPECT_NO_THROW(device->texture_manager().at(back->id));
}

TEST_F(SwapChainTest, PresentWithoutSizeChangeDoesNotResize) {
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  for (int i = 0; i < 3; ++i) chain->present();
  // Presenting at an unchanged size never logs a buffer resize.
  EXPECT_EQ(device_log.count("Swap Chain Buffers Resize", spdlog::level::info), 0u);
}

TEST_F(SwapChainTest, NextPresentFollowsTheWindowSizeOnce) {
  const auto back = chain->back_buffer();
  const auto depth = chain->depth_target();
  // Without a size change the depth target is the same texture on each call.
  EXPECT_EQ(chain->depth_target(), depth) << "no size change, same depth texture";
  EXPECT_EQ(depth->name, "Swap_Chain Target");
  EXPECT_TRUE(depth->levels.at(0).meta.format == corvan::utils::pix::Depth24Stencil8);

  resize_window(400, 300);
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  chain->present();
  chain->present();
  // The first present sees the new window size and resizes the buffers; the second finds them
  // already matching, so only one resize is logged.
  EXPECT_EQ(device_log.count("Swap Chain Buffers Resize", spdlog::level::info), 1u) << "two presents after one resize";

  EXPECT_EQ(chain->back_buffer_size(), (SurfaceSize{400, 300}));
  // A resize keeps the back buffer's texture object and updates its stored size and its underlying
  // resource, here 400 x 300.
  EXPECT_EQ(chain->back_buffer(), back) << "the back buffer stays the same texture";
  EXPECT_EQ(back->levels.at(0).meta.size, (corvan::utils::ImgSize{400, 300}));
  D3D11_TEXTURE2D_DESC desc{};
  device->texture_manager().at(back->id).resource->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 400u);
  EXPECT_EQ(desc.Height, 300u);

  const auto new_depth = chain->depth_target();
  // The depth target, unlike the back buffer, is a new texture after a resize.
  EXPECT_NE(new_depth, depth);
  EXPECT_EQ(new_depth->levels.at(0).meta.size, (corvan::utils::ImgSize{400, 300}));
}

TEST_F(SwapChainTest, FailedResizeIsRetriedByTheNextPresent) {
  const auto back = chain->back_buffer();
  const auto depth = chain->depth_target();
  resize_window(360, 200);
  // Only the next ResizeBuffers call fails, with E_OUTOFMEMORY, and present throws.
  platform::testing::fail_next(platform::testing::D3dCall::ResizeBuffers, E_OUTOFMEMORY);
  EXPECT_ANY_THROW(chain->present());
  // After the failure the buffers keep their old 320 x 240 and the back buffer still has a
  // resource, so the chain remains usable.
  EXPECT_EQ(chain->back_buffer_size(), (SurfaceSize{320, 240})) << "the buffers keep their old size";
  EXPECT_TRUE(device->texture_manager().at(back->id).resource) << "the back buffer keeps a resource";
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  // The size difference is still pending, so this present retries the resize and succeeds.
  chain->present();
  EXPECT_EQ(device_log.count("Swap Chain Buffers Resize", spdlog::level::info), 1u);
  EXPECT_EQ(chain->back_buffer_size(), (SurfaceSize{360, 200}));
  EXPECT_NE(chain->depth_target(), depth);
  platform::testing::clear_failures();
}

TEST_F(SwapChainTest, RefusedSwapChainIsReported) {
  corvan::test::LogCapture backend_log(corvan::backend::logger());
  platform::testing::fail_next(platform::testing::D3dCall::CreateSwapChain, E_FAIL);
  try {
    // Built directly from the device's factory, device group and texture manager so that the
    // injected CreateSwapChain failure hits this constructor.
    SwapChainDX11 refused(device->factory(), device->dev_group(), surface.get(), device->texture_manager());
    FAIL() << "the swap chain was made";
  } catch (const excpt::ResourceAllocationError& e) {
    EXPECT_STREQ(e.what(), "Error in Creating SwapChain");
  }
  platform::testing::clear_failures();
  // The failure is logged exactly once, as an error, on the backend logger rather than the device
  // logger.
  EXPECT_EQ(backend_log.lines(),
            (std::vector<corvan::test::LogLine>{{spdlog::level::err, "backend", "Error in Creating SwapChain"}}));
}

}  // namespace
