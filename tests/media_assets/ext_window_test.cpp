// The presentation window's sink and filter on the X server: what reaches the
// ring, what the window shows, and starting, stopping and closing it.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "media/frame_pool.hpp"
#include "media_assets/ext_window_filter.hpp"
#include "media_capture/capture_wait.hpp"
#include "platform/testing.hpp"
#include "platform/win32.hpp"
// After GoogleTest and the layer: Xlib's macros would break them.
#include <X11/Xutil.h>

#include "platform/x11_skip.hpp"
#include "platform/x11_test_peer.hpp"

namespace {

using namespace corvan;
using namespace corvan::k5;
using capture_test::eventually;

// 160 by 120, the client size the window test checks.
constexpr utils::ImgSize kSize{160, 120};

class PresentationWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips the whole test where no X server can be reached.
    if (const auto why = corvan::testing::x11_unavailable()) GTEST_SKIP() << *why;
    peer = corvan::testing::open_test_display();
    ASSERT_NE(peer, nullptr);
  }
  void TearDown() override {
    if (peer) XCloseDisplay(peer);
  }

  // A frame of one colour; the top row is marked with `top`.
  media::VideoFrame frame(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t top = 0) {
    auto payload = pool.get_frame(utils::ImageMetaData(kSize, utils::pix::RGBA8));
    auto& data = payload.payload->data;
    for (std::size_t i = 0; i < data.size(); i += 4) {
      data[i] = r;
      data[i + 1] = g;
      data[i + 2] = b;
      data[i + 3] = 255;
    }
    // Overwrites only the red byte of the first pixel. The ring and flip tests read it back as a
    // marker for the frame's top row.
    data[0] = top;
    return media::VideoFrame{media::VideoFrameMetaData{0, utils::pix::RGBA8}, std::move(payload)};
  }
  std::vector<HWND> presentation_windows() {
    std::vector<HWND> found;
    // A capture-less lambda converts to the callback pointer, and the vector travels through
    // LPARAM. Only visible windows whose title is exactly Presentation Window are collected.
    EnumWindows(
        [](HWND window, LPARAM out) {
          char title[64] = {};
          GetWindowTextA(window, title, sizeof(title));
          if (std::string(title) == "Presentation Window" && IsWindowVisible(window))
            reinterpret_cast<std::vector<HWND>*>(out)->push_back(window);
          // Returning TRUE keeps the enumeration going over every window.
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
  }
  unsigned long centre(HWND window) {
    // Gives the centre pixel as 0xRRGGBB, as the test's comparisons show: r 0x20, g 0x40, b 0xc0
    // read back as 0x2040c0.
    return corvan::testing::window_centre_rgb(peer, platform::testing::native_window_id(window));
  }
  std::size_t ring_size(ExtWindowSink& sink) {
    // The size is read while the ring's lock is held.
    auto locked = sink.ring.acquire();
    return locked->size();
  }

  Display* peer = nullptr;
  media::VideoFramePool pool;
};

TEST_F(PresentationWindow, TheFactoryMakesAQuietFilterOfTheSize) {
  auto filter = ExtWindowFilter::create({1280, 720});
  EXPECT_EQ(filter->name, "Window Ext Filter");
  EXPECT_EQ(filter->sink().name, "Presentation Window");
  EXPECT_EQ(filter->sink().size, (utils::ImgSize{1280, 720}));
  EXPECT_FALSE(filter->sink().clone_frames.load());
  EXPECT_TRUE(filter->sink().is_stopped());
  EXPECT_FALSE(filter->sink().is_paused());
  EXPECT_TRUE(presentation_windows().empty()) << "no window before the start";
}

TEST_F(PresentationWindow, FramesBeforeTheStartAreIgnored) {
  ExtWindowSink sink("Presentation Window", kSize);
  sink.write(frame(255, 0, 0));
  EXPECT_EQ(ring_size(sink), 0u);
}

TEST_F(PresentationWindow, TheRingKeepsTheThreeNewestImages) {
  ExtWindowSink sink("Presentation Window", kSize);
  sink.set_clone_frames(false);
  // Sets running directly, so written frames reach the ring with no presenting task to take them
  // out.
  sink.running = true;  // as if presenting, without a task taking images
  for (std::uint8_t n = 1; n <= 4; ++n) {
    auto written = frame(0, 0, 0, n);
    sink.write(std::move(written));
    // With cloning off, the write moves the payload and leaves the caller's data empty.
    EXPECT_TRUE(written.resource.payload->data.empty()) << "moved, not copied";
  }
  auto locked = sink.ring.acquire();
  ASSERT_EQ(locked->size(), 3u);
  // Four frames were written and three are kept, the oldest first: markers 2 and 4 at the two
  // ends.
  EXPECT_EQ(locked->at(0).data[0], 2);
  EXPECT_EQ(locked->at(2).data[0], 4);
  sink.running = false;
}

TEST_F(PresentationWindow, ClonedFramesArriveUpsideDownAndKeepTheirImages) {
  ExtWindowSink sink("Presentation Window", kSize);
  sink.running = true;
  auto written = frame(10, 20, 30, 99);
  sink.write(std::move(written));
  EXPECT_EQ(written.resource.payload->data[0], 99) << "the frame keeps its image";
  auto locked = sink.ring.acquire();
  ASSERT_EQ(locked->size(), 1u);
  const utils::Image<>& kept = locked->front();
  // Start of the bottom row in bytes: (120 - 1) * 160 * 4 = 76160. A flipped copy moves the
  // top-row marker there.
  const std::size_t last_row = (kSize.height - 1) * kSize.width * 4;
  EXPECT_EQ(kept.data[last_row], 99) << "the top row is now the bottom one";
  EXPECT_EQ(kept.data[0], 10);
  sink.running = false;
}

TEST_F(PresentationWindow, PresentsWhatIsWrittenInOneWindowThatOutlivesItsCloseButton) {
  auto filter = ExtWindowFilter::create(kSize);
  ExtWindowSink& sink = filter->sink();
  filter->start();
  // A second start must neither open another window nor change the state.
  filter->start();  // once started, starting again changes nothing
  EXPECT_TRUE(sink.is_playing());
  ASSERT_TRUE(eventually([&] { return presentation_windows().size() == 1; }));
  const HWND window = presentation_windows().front();
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 160);
  EXPECT_EQ(client.bottom, 120);

  // Frames keep coming, as from a render loop.
  auto shows = [&](unsigned long colour, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Keeps writing frames until the centre shows the colour, because a window can only show a
    // frame written after it is mapped.
    return eventually([&] {
      sink.write(frame(r, g, b));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return centre(window) == colour;
    });
  };
  EXPECT_TRUE(shows(0x2040c0, 0x20, 0x40, 0xc0)) << std::hex << centre(window);

  // The window manager's close request: nothing closes.
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = platform::testing::native_window_id(window);
  close.xclient.message_type = XInternAtom(peer, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  // The standard window-manager close request: a WM_PROTOCOLS client message carrying
  // WM_DELETE_WINDOW.
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(peer, "WM_DELETE_WINDOW", False));
  XSendEvent(peer, close.xclient.window, False, 0, &close);
  XSync(peer, False);
  EXPECT_TRUE(shows(0xc04020, 0xc0, 0x40, 0x20)) << "still presenting";
  EXPECT_EQ(presentation_windows().size(), 1u);

  filter->stop();
  EXPECT_TRUE(sink.is_stopped());
  // Stopping reports stopped at once, while the window may take a pass of the task to disappear.
  EXPECT_TRUE(eventually([&] { return presentation_windows().empty(); })) << "the window closes within a pass";
}

TEST_F(PresentationWindow, AStartRightAfterAStopWaitsForTheOldWindow) {
  auto filter = ExtWindowFilter::create(kSize);
  filter->start();
  ASSERT_TRUE(eventually([&] { return presentation_windows().size() == 1; }));
  for (int round = 0; round < 3; ++round) {
    filter->stop();
    filter->start();
    // Even right after a stop, the old window and the new one are never listed together.
    EXPECT_LE(presentation_windows().size(), 1u) << "the old window went first";
  }
  EXPECT_TRUE(eventually([&] { return presentation_windows().size() == 1; }));
  // The filter owns the sink and task; destroying it closes the window before reset returns.
  filter.reset();  // destroying the filter ends the task and closes the window
  EXPECT_TRUE(presentation_windows().empty());
}

}  // namespace
