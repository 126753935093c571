// Window listing, lookup and capture of another program's windows on the X
// server: the test windows program plays that program, with windows of known
// titles, sizes and colours.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture_test_support.hpp"
#include "platform/testing.hpp"
#include "platform/win32.hpp"
#include "support/test_windows_app.hpp"

namespace {

using namespace capture_test;
using namespace std::chrono_literals;
using platform::testing::DisplayBackendKind;

// Sizes the buffer for the title plus its terminator, then trims it to the count GetWindowTextA
// returns. A window with no title gives an empty string.
std::string title_of(HWND window) {
  std::string title(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  title.resize(static_cast<std::size_t>(GetWindowTextA(window, title.data(), static_cast<int>(title.size()))));
  return title;
}

// Returns the first window, in enumeration order, whose whole title matches exactly, or null when
// none does.
HWND find_by_title(const std::string& title) {
  for (HWND window : enumerate()) {
    if (title_of(window) == title) return window;
  }
  return nullptr;
}

class CaptureX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips rather than fails where no X server is available.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY";
    if (!platform::testing::use_display_backend(DisplayBackendKind::X11)) GTEST_SKIP() << "X server unreachable";
  }
  // The other program, whose windows are opened by name. open takes a name, width, height, a
  // colour for the top half, one for the bottom half and a title.
  corvan::test::TestWindowsApp app;
};

TEST_F(CaptureX11, ListsOtherProgramsWindowsTopFirstWithTitleSizeAndVisibility) {
  app.open("a", 200, 100, "ff0000", "ff0000", "Capture List A");
  app.open("b", 120, 80, "00ff00", "00ff00", "Capture List Ünïcødé 漢字");
  app.open("hidden", 50, 50, "0000ff", "0000ff", "Capture List Hidden");
  // Unmaps the window named `hidden`, so it exists but is not visible.
  app.command("unmap hidden");

  const std::vector<HWND> windows = enumerate();
  const HWND a = find_by_title("Capture List A");
  const HWND b = find_by_title("Capture List Ünïcødé 漢字");
  const HWND hidden = find_by_title("Capture List Hidden");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(hidden, nullptr) << "hidden windows are enumerated too";
  // The newest window is the top one.
  EXPECT_LT(std::find(windows.begin(), windows.end(), b), std::find(windows.begin(), windows.end(), a));

  EXPECT_TRUE(IsWindow(a));
  EXPECT_TRUE(IsWindowVisible(a));
  EXPECT_FALSE(IsWindowVisible(hidden));
  RECT rect{};
  // The window rectangle has the size given to open, and the client rectangle starts at 0, 0 with
  // that same size.
  ASSERT_TRUE(GetWindowRect(b, &rect));
  EXPECT_EQ(rect.right - rect.left, 120);
  EXPECT_EQ(rect.bottom - rect.top, 80);
  ASSERT_TRUE(GetClientRect(a, &rect));
  EXPECT_EQ(rect.right, 200);
  EXPECT_EQ(rect.bottom, 100);

  // UTF-16 forms of the same title.
  char16_t wide[64];
  // The 64-unit buffer is larger than this title, so nothing is cut and the count is the title's
  // UTF-16 length.
  const int units = GetWindowTextW(b, wide, 64);
  EXPECT_EQ(std::u16string(wide, units), u"Capture List Ünïcødé 漢字");
  EXPECT_EQ(GetWindowTextLengthW(b), units);
  // The ANSI length is the title's UTF-8 byte count, which exceeds the UTF-16 count for the
  // non-ASCII characters.
  EXPECT_EQ(GetWindowTextLengthA(b), static_cast<int>(std::string("Capture List Ünïcødé 漢字").size()));
}

TEST_F(CaptureX11, FindsWindowsByTitleIgnoringAsciiCase) {
  app.open("a", 60, 60, "ff0000", "ff0000", "Capture Find Me");
  const HWND found = FindWindowA(nullptr, "capture find ME");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(title_of(found), "Capture Find Me");
  // A longer title does not match, and neither does a class the program never used.
  EXPECT_EQ(FindWindowA(nullptr, "Capture Find Me Not"), nullptr);
  EXPECT_EQ(FindWindowA("no such class", "Capture Find Me"), nullptr);
}

TEST_F(CaptureX11, TitleChangesAndEmptyTitlesAreSeen) {
  app.open("a", 60, 60, "ff0000", "ff0000", "Capture Before");
  const HWND window = find_by_title("Capture Before");
  ASSERT_NE(window, nullptr);
  app.command("title a Capture After");
  EXPECT_EQ(title_of(window), "Capture After");
  // Setting an empty title leaves the window in place with a length of zero.
  app.command("title a ");
  EXPECT_EQ(GetWindowTextLengthA(window), 0);
  EXPECT_TRUE(IsWindow(window));
}

TEST_F(CaptureX11, LongTitlesAreCutByTheCallersBuffer) {
  // 13 characters of prefix plus 1500 x's: 1513 in all.
  const std::string title = "Capture Long " + std::string(1500, 'x');
  app.open("a", 60, 60, "ff0000", "ff0000", title);
  const HWND window = find_by_title(title);
  ASSERT_NE(window, nullptr);
  std::vector<char16_t> wide(1024);
  // 1024 units hold 1023 characters plus the terminator, so the copy stops there while the
  // reported length stays the full 1513.
  EXPECT_EQ(GetWindowTextW(window, wide.data(), 1024), 1023);
  EXPECT_EQ(GetWindowTextLengthA(window), static_cast<int>(title.size()));
}

TEST_F(CaptureX11, ClosedWindowsAnswerNoMore) {
  app.open("a", 60, 60, "ff0000", "ff0000", "Capture Gone Soon");
  const HWND window = find_by_title("Capture Gone Soon");
  ASSERT_NE(window, nullptr);
  app.command("close a");
  // The handle of a closed window is refused by every call here: no window, zero length and no
  // rectangle.
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(GetWindowTextLengthA(window), 0);
  RECT rect{};
  EXPECT_FALSE(GetWindowRect(window, &rect));
}

TEST_F(CaptureX11, CapturesTheWindowsPixelsAsOpaqueRgba) {
  // Top half ff8000 and bottom half 0040c0 in a 90-row window: rows 0 to 44 have the first colour
  // and rows 45 to 89 the second, checked at both edges of each half.
  app.open("a", 160, 90, "ff8000", "0040c0", "Capture Pixels");
  const HWND window = find_by_title("Capture Pixels");
  ASSERT_NE(window, nullptr);
  WindowCapture capture(window);
  EXPECT_EQ(capture.item.Size(), (SizeInt32{160, 90}));
  // WindowCapture turns the cursor off, and the session reports it off.
  EXPECT_FALSE(capture.session.IsCursorCaptureEnabled());
  capture.session.StartCapture();
  ASSERT_TRUE(capture.wait([&] { return !capture.frames.empty(); })) << "no frame arrived";
  std::lock_guard lock(capture.mutex);
  const Frame& frame = capture.frames.front();
  EXPECT_EQ(frame.width, 160);
  EXPECT_EQ(frame.height, 90);
  EXPECT_EQ(frame.content, (SizeInt32{160, 90}));
  EXPECT_EQ(frame.at(0, 0), (Pixel{0xff, 0x80, 0x00, 0xff}));
  EXPECT_EQ(frame.at(159, 44), (Pixel{0xff, 0x80, 0x00, 0xff}));
  EXPECT_EQ(frame.at(0, 45), (Pixel{0x00, 0x40, 0xc0, 0xff}));
  EXPECT_EQ(frame.at(159, 89), (Pixel{0x00, 0x40, 0xc0, 0xff}));
}

TEST_F(CaptureX11, BgraPoolsGetTheSameColoursInTheirOrder) {
  app.open("a", 32, 32, "102030", "102030", "Capture Bgra");
  // In a BGRA pool the bytes come out blue first, so Pixel's r, g and b fields hold 0x30, 0x20 and
  // 0x10 for the colour 102030.
  WindowCapture capture(find_by_title("Capture Bgra"), DirectX::DirectXPixelFormat::B8G8R8A8UIntNormalized);
  capture.session.StartCapture();
  ASSERT_TRUE(capture.wait([&] { return !capture.frames.empty(); }));
  std::lock_guard lock(capture.mutex);
  EXPECT_EQ(capture.frames.front().at(5, 5), (Pixel{0x30, 0x20, 0x10, 0xff}));
}

TEST_F(CaptureX11, CoveredWindowsAreStillCapturedWhole) {
  app.open("under", 100, 100, "ff0000", "ff0000", "Capture Under");
  app.open("over", 100, 100, "00ff00", "00ff00", "Capture Over");  // at the same place, on top
  // The window underneath is captured, and its centre shows its own red, not the green of the
  // window on top.
  WindowCapture capture(find_by_title("Capture Under"));
  capture.session.StartCapture();
  ASSERT_TRUE(capture.wait([&] { return !capture.frames.empty(); }));
  std::lock_guard lock(capture.mutex);
  EXPECT_EQ(capture.frames.front().at(50, 50), (Pixel{0xff, 0x00, 0x00, 0xff}));
}

TEST_F(CaptureX11, NoFramesBeforeStartAndNewFramesFollowChanges) {
  app.open("a", 40, 40, "ff0000", "ff0000", "Capture Changes");
  WindowCapture capture(find_by_title("Capture Changes"));
  std::this_thread::sleep_for(100ms);  // a started capture would have delivered by now
  EXPECT_EQ(capture.frame_count(), 0u);
  capture.session.StartCapture();
  ASSERT_TRUE(capture.wait([&] { return !capture.frames.empty(); }));
  app.command("paint a 00ff00 00ff00");
  // The predicate runs under the capture's mutex and `frames` is not empty by now, so
  // frames.back() is the latest frame. The wait ends once that frame shows the repainted green.
  ASSERT_TRUE(capture.wait([&] { return capture.frames.back().at(20, 20) == Pixel{0, 0xff, 0, 0xff}; }));
}

// Every start brings the window's content as it is now, also for a window
// that is not drawn again: a source played again after a stop starts the
// same session once more and shows the window at once.
TEST_F(CaptureX11, EachStartDeliversTheWindowsContentAsItIsNow) {
  app.open("a", 40, 40, "2060c0", "2060c0", "Capture Still");
  WindowCapture capture(find_by_title("Capture Still"));
  capture.session.StartCapture();
  ASSERT_TRUE(capture.wait([&] { return !capture.frames.empty(); })) << "the first start brought no frame";
  const std::size_t first = capture.frame_count();
  // The same session is started a second time on a window nothing redraws, and a further frame
  // must still come.
  capture.session.StartCapture();
  ASSERT_TRUE(capture.wait([&] { return capture.frames.size() > first; })) << "the second start brought no frame";
  std::lock_guard lock(capture.mutex);
  EXPECT_EQ(capture.frames.back().at(20, 20), (Pixel{0x20, 0x60, 0xc0, 0xff}));
}

TEST_F(CaptureX11, EveryBufferHandedOutHoldsNewFramesBack) {
  app.open("a", 40, 40, "ff0000", "ff0000", "Capture Held");
  // Animation keeps the window changing, so frames would keep arriving if buffers were free.
  app.command("animate a on");
  WindowCapture capture(find_by_title("Capture Held"));
  capture.hold_frames = true;
  capture.session.StartCapture();
  ASSERT_TRUE(capture.wait([&] { return capture.frames.size() >= 2; }));
  std::this_thread::sleep_for(150ms);
  // Both pool buffers sit in `held`, so no third frame can be captured while the window keeps
  // changing.
  EXPECT_EQ(capture.frame_count(), 2u) << "two buffers: a third frame needs one back";
  {
    std::lock_guard lock(capture.mutex);
    capture.hold_frames = false;
    // Stops holding and returns one buffer, which the next frame can then use.
    capture.held.front().Close();
  }
  EXPECT_TRUE(capture.wait([&] { return capture.frames.size() >= 3; }));
  std::lock_guard lock(capture.mutex);
  // Releases the remaining held frame under the lock before the capture is destroyed.
  capture.held.clear();
}

TEST_F(CaptureX11, ResizeChangesTheItemSizeWhileFramesKeepThePoolSize) {
  app.open("a", 100, 60, "ff0000", "0000ff", "Capture Resize");
  app.command("animate a on");
  WindowCapture capture(find_by_title("Capture Resize"));
  capture.session.StartCapture();
  ASSERT_TRUE(capture.wait([&] { return !capture.frames.empty(); }));
  app.command("resize a 140 80");
  // The item size is polled for up to 5 s, since it follows the window's resize only after the
  // command returns.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!(capture.item.Size() == SizeInt32{140, 80}) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(capture.item.Size(), (SizeInt32{140, 80}));
  // Frames keep the pool's 100 × 60 buffer size, while ContentSize reports the new 140 × 80.
  ASSERT_TRUE(capture.wait([&] { return capture.frames.back().content == SizeInt32{140, 80}; }));
  std::lock_guard lock(capture.mutex);
  const Frame& frame = capture.frames.back();
  EXPECT_EQ(frame.width, 100) << "a pool keeps its buffer size until it is made anew";
  EXPECT_EQ(frame.height, 60);
  EXPECT_EQ(frame.at(0, 0), (Pixel{0xff, 0, 0, 0xff}));
}

TEST_F(CaptureX11, ClosingTheWindowRaisesClosedOnceAndEndsTheFrames) {
  app.open("a", 40, 40, "ff0000", "ff0000", "Capture Closing");
  app.command("animate a on");
  WindowCapture capture(find_by_title("Capture Closing"));
  capture.session.StartCapture();
  ASSERT_TRUE(capture.wait([&] { return !capture.frames.empty(); }));
  app.command("close a");
  ASSERT_TRUE(capture.wait([&] { return capture.closed_count > 0; }));
  // Once Closed was raised the frame count must stay where it is: no further frame arrives in the
  // next 100 ms.
  const std::size_t frames = capture.frame_count();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(capture.frame_count(), frames);
  std::lock_guard lock(capture.mutex);
  EXPECT_EQ(capture.closed_count, 1);
}

TEST_F(CaptureX11, APoolClosedFromItsOwnHandlerEndsWithoutWaitingForItself) {
  app.open("a", 40, 40, "ff0000", "ff0000", "Capture Self Close");
  app.command("animate a on");
  WindowCapture capture(find_by_title("Capture Self Close"));
  std::promise<void> closed;
  // The promise is fulfilled only after Close has returned from inside the capture thread's
  // handler, so the 10 s wait fails if Close waits for its own handler.
  capture.after_frame = [&](const Direct3D11CaptureFramePool& sender) {
    capture.after_frame = nullptr;
    sender.Close();
    closed.set_value();
  };
  capture.session.StartCapture();
  ASSERT_EQ(closed.get_future().wait_for(10s), std::future_status::ready);
  std::this_thread::sleep_for(50ms);
  // Exactly one frame came: the one whose handler closed the pool.
  EXPECT_EQ(capture.frame_count(), 1u);
  // A closed pool throws rather than handing out a frame.
  EXPECT_THROW(capture.pool.TryGetNextFrame(), winrt::hresult_error);
}

TEST_F(CaptureX11, ARevokedHandlerIsNotRunningWhenTheRevokeReturns) {
  app.open("a", 40, 40, "ff0000", "ff0000", "Capture Revoke");
  app.command("animate a on");
  WindowCapture capture(find_by_title("Capture Revoke"));
  std::atomic<bool> inside{false};
  std::atomic<int> calls{0};
  // The fixture's own handler is revoked, so only the slow handler below takes frames.
  capture.pool.FrameArrived(capture.frame_token);
  // Each call marks itself as running for about 20 ms before taking the frame.
  const auto token = capture.pool.FrameArrived([&](const auto& sender, const auto&) {
    inside = true;
    ++calls;
    std::this_thread::sleep_for(20ms);
    sender.TryGetNextFrame();
    inside = false;
  });
  capture.session.StartCapture();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (calls == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  while (!inside && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // The waits above aim the revoke at a call in progress. The expectations require that it returns
  // only after that call finished and that no call follows.
  capture.pool.FrameArrived(token);
  EXPECT_FALSE(inside);
  const int after = calls;
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(calls, after);
  // Registers a no-op handler so frame_token names a live registration again, which stop() revokes
  // when the capture is destroyed.
  capture.frame_token = capture.pool.FrameArrived([](const auto&, const auto&) {});
}

TEST_F(CaptureX11, ItemsForWindowsThatDoNotExistAreRefused) {
  auto interop = winrt::get_activation_factory<GraphicsCaptureItem, IGraphicsCaptureItemInterop>();
  GraphicsCaptureItem item{nullptr};
  // A null handle is refused with E_INVALIDARG, and so is the handle of a window closed after it
  // was found.
  EXPECT_EQ(interop->CreateForWindow(nullptr, winrt::guid_of<GraphicsCaptureItem>(), winrt::put_abi(item)),
            E_INVALIDARG);
  app.open("a", 40, 40, "ff0000", "ff0000", "Capture Refused");
  const HWND window = find_by_title("Capture Refused");
  app.command("close a");
  EXPECT_EQ(interop->CreateForWindow(window, winrt::guid_of<GraphicsCaptureItem>(), winrt::put_abi(item)),
            E_INVALIDARG);
}

}  // namespace
