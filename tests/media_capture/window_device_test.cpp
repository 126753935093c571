// Output windows on the X server: what they show (read back from the server),
// the borderless switch on F and Enter, and the close button that closes
// nothing. The test plays the window manager and the user with XSendEvent.

#include "media/screen/window_device.hpp"

#include <gtest/gtest.h>

#include "media_capture/capture_wait.hpp"
#include "platform/testing.hpp"
#include "platform/win32.hpp"
// After GoogleTest and the layer: Xlib's macros would break them.
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "platform/x11_skip.hpp"
#include "platform/x11_test_peer.hpp"

namespace {

using namespace corvan;
using capture_test::eventually;

// Every pixel is opaque, with its bytes in R, G, B, A order.
utils::Image<> filled(utils::ImgSize size, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  utils::Image<> image(size, utils::pix::RGBA8);
  for (std::size_t i = 0; i < image.data.size(); i += 4) {
    image.data[i] = r;
    image.data[i + 1] = g;
    image.data[i + 2] = b;
    image.data[i + 3] = 255;
  }
  return image;
}

class OutputWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips and reports the reason when X11 cannot be used.
    if (const auto why = corvan::testing::x11_unavailable()) GTEST_SKIP() << *why;
    // A second connection lets the test act toward the window as another client of the server.
    peer = corvan::testing::open_test_display();
    ASSERT_NE(peer, nullptr);
    window = screen::create_window_device("Presentation Window", {320, 240});
    // The window is found by title through the Win32 layer. The X window behind that handle is
    // what events are sent to and pixels are read from.
    handle = FindWindowA(nullptr, "Presentation Window");
    ASSERT_NE(handle, nullptr);
    native = platform::testing::native_window_id(handle);
    ASSERT_NE(native, 0u);
  }
  void TearDown() override {
    window.reset();
    if (peer) XCloseDisplay(peer);
  }

  // The pixel at the window's centre, as 0xRRGGBB.
  unsigned long centre() { return corvan::testing::window_centre_rgb(peer, native); }
  void send(XEvent event) {
    // An event mask of 0 sends the event to the window's own client. XSync makes sure the server
    // has the event before the window is pumped.
    event.xany.window = native;
    XSendEvent(peer, native, False, 0, &event);
    XSync(peer, False);
  }
  // Sends a release after the press, with the same keycode.
  void press(KeySym symbol) {
    XEvent event{};
    event.xkey.type = KeyPress;
    event.xkey.display = peer;
    event.xkey.root = DefaultRootWindow(peer);
    event.xkey.keycode = XKeysymToKeycode(peer, symbol);
    event.xkey.same_screen = True;
    send(event);
    event.xkey.type = KeyRelease;
    send(event);
  }
  // Borderless is read as the WS_EX_TOPMOST bit in the extended style.
  bool borderless() { return (GetWindowLongA(handle, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }
  // Pumps the window until `done` holds.
  bool pump_until(const std::function<bool()>& done) {
    // Runs process_events on every poll, so events are handled on this thread for up to ten
    // seconds.
    return eventually([&] {
      window->process_events();
      return done();
    });
  }

  Display* peer = nullptr;
  std::unique_ptr<screen::IWindow> window;
  HWND handle = nullptr;
  Window native = 0;
};

TEST_F(OutputWindow, IsAShownWindowOfTheNameAndSize) {
  EXPECT_EQ(window->name(), "Presentation Window");
  EXPECT_EQ(window->title(), "Presentation Window");
  EXPECT_EQ(window->size(), (utils::ImgSize{320, 240}));
  EXPECT_TRUE(IsWindowVisible(handle));
  EXPECT_TRUE(window->is_valid());
  EXPECT_FALSE(window->is_closed());
  EXPECT_EQ(window->status_code(), 0);
  EXPECT_EQ(window->capture(), nullptr);
}

TEST_F(OutputWindow, EachWriteShowsTheImageOfTheWriteBefore) {
  auto writer = window->writer();
  ASSERT_NE(writer, nullptr);
  // Red, then blue: the centre shows red, because each write shows the image of the write before.
  // The first green shows blue, and the second green shows green.
  writer->write(filled({320, 240}, 0xff, 0x00, 0x00));
  writer->write(filled({320, 240}, 0x00, 0x00, 0xff));
  EXPECT_TRUE(pump_until([&] { return centre() == 0xff0000; })) << std::hex << centre();
  // Another size: the window scales it to its own.
  writer->write(filled({64, 32}, 0x00, 0xff, 0x00));
  EXPECT_TRUE(pump_until([&] { return centre() == 0x0000ff; })) << std::hex << centre();
  writer->write(filled({64, 32}, 0x00, 0xff, 0x00));
  EXPECT_TRUE(pump_until([&] { return centre() == 0x00ff00; })) << std::hex << centre();
}

TEST_F(OutputWindow, WritersOnlyTrackTheirFlagAndOutliveTheWindowHarmlessly) {
  auto writer = window->writer();
  // Two calls give two distinct writers.
  EXPECT_NE(window->writer(), writer) << "each call makes another writer";
  EXPECT_FALSE(writer->is_writing());
  writer->start();
  EXPECT_TRUE(writer->is_writing());
  writer->stop();
  EXPECT_FALSE(writer->is_writing());
  EXPECT_EQ(writer->reserved_query(), 0);
  writer->write(filled({8, 8}, 1, 2, 3));  // shown while stopped too
  window.reset();
  writer->write(filled({8, 8}, 1, 2, 3));  // nothing to show it in
}

TEST_F(OutputWindow, FAndEnterToggleBorderless) {
  ASSERT_FALSE(borderless());
  // F turns borderless on, Enter turns it off, and G changes nothing.
  press(XK_f);
  EXPECT_TRUE(pump_until([&] { return borderless(); }));
  press(XK_Return);
  EXPECT_TRUE(pump_until([&] { return !borderless(); }));
  press(XK_g);  // other keys change nothing
  // Twenty passes without waiting, to give G its chance to act.
  for (int i = 0; i < 20; ++i) window->process_events();
  EXPECT_FALSE(borderless());
}

TEST_F(OutputWindow, TheCloseRequestLeavesTheWindowOpen) {
  int closes = 0;
  window->set_close_callback([&] { ++closes; });
  XEvent close{};
  // A WM_DELETE_WINDOW message, as a window manager sends when its close button is pressed. The
  // callback runs once, but the window stays open and visible.
  close.xclient.type = ClientMessage;
  close.xclient.message_type = XInternAtom(peer, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(peer, "WM_DELETE_WINDOW", False));
  send(close);
  EXPECT_TRUE(pump_until([&] { return closes == 1; }));
  EXPECT_FALSE(window->is_closed());
  EXPECT_TRUE(IsWindow(handle));
  EXPECT_TRUE(IsWindowVisible(handle));
}

TEST_F(OutputWindow, AllWaitingEventsAreHandledInOnePass) {
  // Two F presses toggle twice, so the window ends not borderless only if one pass handles both.
  press(XK_f);
  press(XK_f);
  MSG message;
  // Waits until a message is queued, then XSync makes sure both presses have reached the server
  // before the single pass.
  ASSERT_TRUE(eventually([&] { return PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) != FALSE; }));
  XSync(peer, False);
  window->process_events();
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) << "a message was left for the next pass";
  EXPECT_FALSE(borderless()) << "both presses were handled";
}

}  // namespace
