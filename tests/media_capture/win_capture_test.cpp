// Capture of another program's window: lookup, pixels, the queue of three,
// a resize and a close.

#include "media/screen/win_capture.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <set>

#include "media_capture/screen_fixture.hpp"

// Passed to posix_spawn so that xclock inherits this process's environment, including DISPLAY.
extern char** environ;

namespace {

using namespace corvan;
using capture_test::eventually;
using capture_test::ScreenTest;

// Has equality and a stream operator so that a failing EXPECT_EQ prints all four channels.
struct Rgba {
  std::uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgba& c) {
  return out << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}
// Assumes four bytes per pixel and steps rows by row_step. For example, (159, 44) in a 160-wide
// image starts at 44 * 640 + 159 * 4 = 28796.
Rgba pixel(const utils::Image<>& image, std::uint64_t x, std::uint64_t y) {
  const std::uint8_t* p = image.data.data() + y * image.meta.row_step + x * 4;
  return {p[0], p[1], p[2], p[3]};
}
// A grab with nothing waiting comes back with a zero width or height.
bool empty(const utils::Image<>& image) { return image.meta.size.width == 0 || image.meta.size.height == 0; }

// The next image the capture delivers.
utils::Image<> next_image(screen::IScreenCapture& capture) {
  // Grabs until an image is not empty. If ten seconds pass, it returns the last, empty grab, which
  // the callers' size or emptiness checks then catch.
  utils::Image<> image;
  eventually([&] { return !empty(image = capture.grab()); });
  return image;
}

TEST_F(ScreenTest, AMissingTitleIsReportedAndNothingMade) {
  app.open("a", 40, 40, "ff0000", "ff0000", "Capture Present");
  // Only the case differs from the open window's title. The error line quotes the title exactly as
  // it was asked for.
  EXPECT_EQ(screen::find_window("capture present"), nullptr) << "titles compare exactly";
  EXPECT_EQ(log.count("Window capture present not present", spdlog::level::err), 1u);
  EXPECT_EQ(screen::find_window("No Such Window"), nullptr);
  EXPECT_EQ(log.count("Window No Such Window not present", spdlog::level::err), 1u);
}

TEST_F(ScreenTest, CapturedImagesAreTheWindowsPixelsInRgba) {
  // The first colour fills the top half and the second the bottom half. Below, rows 44 and 45 are
  // checked at both edges, each with alpha 0xff.
  app.open("a", 160, 90, "ff8000", "0040c0", "Capture Colours Ω");
  auto window = screen::find_window("Capture Colours Ω");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->title(), "Capture Colours Ω");
  EXPECT_EQ(window->size(), (utils::ImgSize{160, 90}));
  // A window found for capture offers no writer.
  EXPECT_FALSE(window->writer());
  auto capture = window->capture();
  ASSERT_NE(capture, nullptr);
  // Before start() a grab is empty and is_capturing() is false.
  EXPECT_TRUE(empty(capture->grab())) << "nothing before the start";
  EXPECT_FALSE(capture->is_capturing());
  capture->start();
  EXPECT_TRUE(capture->is_capturing());
  EXPECT_EQ(log.count("DX Capture Session Start", spdlog::level::info), 1u);
  const utils::Image<> image = next_image(*capture);
  ASSERT_EQ(image.meta.size, (utils::ImgSize{160, 90}));
  EXPECT_EQ(image.meta.format, utils::pix::RGBA8);
  EXPECT_EQ(image.meta.row_step, 160u * 4);
  EXPECT_EQ(pixel(image, 0, 0), (Rgba{0xff, 0x80, 0x00, 0xff}));
  EXPECT_EQ(pixel(image, 159, 44), (Rgba{0xff, 0x80, 0x00, 0xff}));
  EXPECT_EQ(pixel(image, 0, 45), (Rgba{0x00, 0x40, 0xc0, 0xff}));
  EXPECT_EQ(pixel(image, 159, 89), (Rgba{0x00, 0x40, 0xc0, 0xff}));
  // title() follows the window's current title, not the one it was found by.
  app.command("title a Capture Colours Renamed");
  EXPECT_EQ(window->title(), "Capture Colours Renamed");
  // Started twice, as a source played again does: one session start.
  capture->start();
  capture->stop();
  EXPECT_FALSE(capture->is_capturing());
}

// find_window by title cannot tell two equal titles apart, so each twin is looked up from its
// listed entry instead.
TEST_F(ScreenTest, AWindowPickedFromTheListIsTheOneCapturedAmongEqualTitles) {
  app.open("first", 40, 40, "ff0000", "ff0000", "Capture Twin");
  app.open("second", 40, 40, "00ff00", "00ff00", "Capture Twin");
  const auto windows = screen::list_windows();
  std::vector<screen::Window_pms> twins;
  for (const auto& w : windows)
    if (w.title == "Capture Twin") twins.push_back(w);
  ASSERT_EQ(twins.size(), 2u);
  for (const auto& twin : twins) {
    auto window = screen::find_window(twin);
    ASSERT_NE(window, nullptr);
    auto capture = window->capture();
    capture->start();
    const auto image = next_image(*capture);
    ASSERT_FALSE(empty(image));
    // The top window (listed first) is the green one.
    EXPECT_EQ(pixel(image, 5, 5), &twin == &twins.front() ? (Rgba{0, 0xff, 0, 0xff}) : (Rgba{0xff, 0, 0, 0xff}));
  }
}

TEST_F(ScreenTest, TheQueueKeepsTheThreeNewestImages) {
  app.open("a", 40, 40, "ff0000", "ff0000", "Capture Queue");
  const auto window = listed("Capture Queue");
  ASSERT_TRUE(window);
  // Builds the capture straight from the listed id, without starting it, so that frames can be
  // pushed by hand.
  screen::DXCapture2 capture(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window->id)));
  EXPECT_TRUE(empty(capture.grab()));
  // Pushes four images into a queue of three. Image 1 is dropped, so the grabs return 2, 3 and 4,
  // and the next grab is empty.
  for (std::uint8_t n = 1; n <= 4; ++n) {
    utils::Image<> image({1, 1}, utils::pix::RGBA8);
    image.data[0] = n;
    capture.push_frame(std::move(image));
  }
  for (std::uint8_t n = 2; n <= 4; ++n) EXPECT_EQ(capture.grab().data.at(0), n);
  EXPECT_TRUE(empty(capture.grab()));
  // size() reports the window's 40 x 40, not the size of the pushed 1 x 1 images.
  EXPECT_EQ(capture.size(), (utils::ImgSize{40, 40}));
}

TEST_F(ScreenTest, AResizeReachesTheNewSizeWithinFiveFramesAndOneResizeLine) {
  app.open("a", 100, 60, "ff0000", "0000ff", "Capture Growing");
  app.command("animate a on");
  auto window = screen::find_window("Capture Growing");
  ASSERT_NE(window, nullptr);
  auto capture = window->capture();
  capture->start();
  ASSERT_EQ(next_image(*capture).meta.size, (utils::ImgSize{100, 60}));
  app.command("resize a 140 80");
  // The capture's size changes first. Images already queued at the old size still come out after
  // that.
  ASSERT_TRUE(eventually([&] { return capture->size() == utils::ImgSize{140, 80}; }));
  // Counts the 100 x 60 images grabbed after the size change, until the first 140 x 80 image
  // arrives.
  int old_size_frames = 0;
  utils::Image<> image;
  ASSERT_TRUE(eventually([&] {
    image = capture->grab();
    if (empty(image)) return false;
    if (image.meta.size == utils::ImgSize{100, 60}) ++old_size_frames;
    return image.meta.size == utils::ImgSize{140, 80};
  }));
  // The size is looked at on every fifth frame; up to three more wait in the queue.
  EXPECT_LE(old_size_frames, 5 + 3);
  // Column 139 exists only at the new size. Red at the top and blue at the bottom show that the
  // whole new area is captured.
  EXPECT_EQ(pixel(image, 139, 0), (Rgba{0xff, 0, 0, 0xff}));
  EXPECT_EQ(pixel(image, 139, 79), (Rgba{0, 0, 0xff, 0xff}));
  // A single resize line is logged, even though many frames were grabbed.
  EXPECT_EQ(log.count("Screen Capture Resize", spdlog::level::info), 1u);
  EXPECT_EQ(window->size(), (utils::ImgSize{140, 80}));
}

TEST_F(ScreenTest, APoolThatCannotBeMadeForANewSizeIsLoggedAndTheCaptureGoesOn) {
  app.open("a", 100, 60, "ff0000", "0000ff", "Capture Refused");
  app.command("animate a on");
  auto window = screen::find_window("Capture Refused");
  ASSERT_NE(window, nullptr);
  auto capture = window->capture();
  capture->start();
  ASSERT_EQ(next_image(*capture).meta.size, (utils::ImgSize{100, 60}));
  // The new pool's first buffer cannot be made, as for a window grown past
  // the texture limit.
  platform::testing::fail_next(platform::testing::D3dCall::CreateTexture2D, E_OUTOFMEMORY);
  app.command("resize a 140 80");
  // Matched by substring, since the failure line only has to contain this text.
  ASSERT_TRUE(eventually([&] { return log.count_containing("Screen Capture Resize Failed 140 x 80") > 0; }));
  // Frames keep coming at the old size; the refused size is not tried again.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(next_image(*capture).meta.size, (utils::ImgSize{100, 60}));
  // One error line across the twelve frames shows that the refused size was not tried again. The
  // exact "Screen Capture Resize" line, which marks success, is absent.
  EXPECT_EQ(log.count_containing("Screen Capture Resize Failed", spdlog::level::err), 1u);
  EXPECT_EQ(log.count("Screen Capture Resize"), 0u);
  // A later size is captured again.
  app.command("resize a 150 90");
  // next_image runs inside the wait, so frames are pulled until one arrives at the new size.
  ASSERT_TRUE(eventually([&] { return next_image(*capture).meta.size == utils::ImgSize{150, 90}; }));
  // The success line appears once, for 150 x 90 only.
  EXPECT_EQ(log.count("Screen Capture Resize", spdlog::level::info), 1u);
  EXPECT_TRUE(capture->is_capturing());
}

TEST_F(ScreenTest, AClosedWindowIsReportedOnceAndGrabsComeBackEmpty) {
  app.open("a", 40, 40, "ff0000", "ff0000", "Capture Leaving");
  app.command("animate a on");
  auto window = screen::find_window("Capture Leaving");
  ASSERT_NE(window, nullptr);
  std::atomic<int> closes{0};
  // The count is checked once more after the window is destroyed, to show that destruction does
  // not report a second close.
  window->set_close_callback([&] { ++closes; });
  auto capture = window->capture();
  capture->start();
  ASSERT_FALSE(empty(next_image(*capture)));
  app.command("close a");
  ASSERT_TRUE(eventually([&] { return closes > 0; }));
  // Once closed, the window reads as invalid, with an empty title and a size of 0 x 0.
  EXPECT_TRUE(window->is_closed());
  EXPECT_FALSE(window->is_valid());
  EXPECT_EQ(window->title(), "");
  EXPECT_EQ(window->size(), (utils::ImgSize{0, 0}));
  // The capture session's close is logged by another thread, so the test waits for it.
  ASSERT_TRUE(eventually([&] { return log.count("DX Capture Session Close") > 0; })) << "the capture ends";
  EXPECT_TRUE(empty(capture->grab()));
  EXPECT_EQ(capture->size(), (utils::ImgSize{0, 0}));
  capture->start();  // ignored
  capture->stop();   // ignored
  // start() and stop() after the close are ignored, so is_capturing() keeps the true it had
  // before.
  EXPECT_TRUE(capture->is_capturing()) << "keeps its last value";
  window.reset();
  EXPECT_EQ(closes, 1);
}

TEST_F(ScreenTest, ACaptureDestroyedWhileFramesArriveEndsCleanly) {
  app.open("a", 64, 64, "ff0000", "ff0000", "Capture Ending");
  app.command("animate a on");
  // Each round drops its window and capture while the animated window keeps sending frames.
  for (int round = 0; round < 3; ++round) {
    auto window = screen::find_window("Capture Ending");
    ASSERT_NE(window, nullptr);
    window->capture()->start();
    ASSERT_FALSE(empty(next_image(*window->capture())));
  }
  // Three rounds with two close lines each give six.
  EXPECT_EQ(log.count("DX Capture Session Close"), 6u) << "a started capture's close is logged twice";
}

// A real program: xclock's face is drawn, not one colour.
TEST_F(ScreenTest, CapturesARealProgram) {
  pid_t pid = 0;
  char program[] = "/usr/bin/xclock";
  char title_flag[] = "-title";
  char title[] = "Capture Real Clock";
  char geometry_flag[] = "-geometry";
  char geometry[] = "160x160+10+10";
  char* argv[] = {program, title_flag, title, geometry_flag, geometry, nullptr};
  // If the spawn fails, the test skips instead of failing.
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) GTEST_SKIP() << "xclock not installed";
  std::unique_ptr<screen::WinScreenDX> window;
  // The result is not checked. If the window never appears, find_window returns null, colours
  // stays empty and the check below fails.
  eventually([&] { return listed("Capture Real Clock").has_value(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the face is drawn once the window is shown
  window = screen::find_window("Capture Real Clock");
  std::set<std::uint32_t> colours;
  bool opaque = true;
  if (window) {
    window->capture()->start();
    const utils::Image<> image = next_image(*window->capture());
    // The bound i + 3 < size means each step reads a whole four-byte pixel.
    for (std::size_t i = 0; i + 3 < image.data.size(); i += 4) {
      // Packs R, G and B into one number and leaves out alpha, so the set counts distinct colours.
      // Alpha is checked separately through `opaque`.
      colours.insert(image.data[i] | image.data[i + 1] << 8 | image.data[i + 2] << 16);
      opaque = opaque && image.data[i + 3] == 0xff;
    }
  }
  // The window is destroyed before xclock is ended. waitpid then reaps the child.
  window.reset();
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_GE(colours.size(), 2u);
  EXPECT_TRUE(opaque);
}

}  // namespace
