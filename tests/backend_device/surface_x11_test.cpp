// Surface contexts on a real X server: icon, size, resizing and typing from
// outside (xdotool), the window manager's close request, and the hints and
// geometry of full screen. The server runs no window manager, so the test
// plays its part: it sends the close request and watches the state requests.

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, ...) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backend/device/surface_context.hpp"
#include "platform/testing.hpp"
#include "platform/x11_skip.hpp"
#include "platform/x11_test_peer.hpp"
#include "pump_until.hpp"

namespace corvan::backend {
namespace {

using namespace std::chrono_literals;
using input::Key_action;
using input::Key_code;

using corvan::backend::test::pump_until;

// xdotool's notes about the server's focus without a window manager are noise here.
bool run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// Each test gets a fresh 400 x 300 surface with a 16 x 8 icon, and a second, separate connection
// to the server from which it inspects the window as an outside client would.
class X11Surface : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a usable X server, or without the xdotool that run calls, the whole test is skipped.
    if (const auto why = corvan::testing::x11_unavailable()) GTEST_SKIP() << *why;
    peer_ = corvan::testing::open_test_display();
    ASSERT_NE(peer_, nullptr);
    utils::Image<> icon(utils::ImgSize{16, 8}, utils::pix::RGBA8);
    // Pixels are four bytes, RGBA; each gets red 0xC0 and full alpha.
    for (std::size_t i = 0; i < icon.data.size(); i += 4) {
      icon.data[i] = 0xC0;      // red
      icon.data[i + 3] = 0xFF;  // opaque
    }
    surface_ = create_surface_context(SurfaceDesc{"X11 Surface", 400, 300, icon});
    // Turns the surface's handle into the X window id that the peer connection and xdotool use; 0
    // means there is no window.
    native_ = platform::testing::native_window_id(surface_->native_handle());
    ASSERT_NE(native_, 0u);
  }

  void TearDown() override {
    // The surface goes first, while the peer connection is still open.
    surface_.reset();
    if (peer_) XCloseDisplay(peer_);
  }

  struct Geometry {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
  };
  // Asks the server through the peer connection; with no window manager to reparent it, x and y
  // are relative to the root window.
  Geometry geometry() {
    Geometry g;
    ::Window root;
    unsigned border, depth;
    XGetGeometry(peer_, native_, &root, &g.x, &g.y, &g.width, &g.height, &border, &depth);
    return g;
  }

  std::vector<long> long_property(const char* name) {
    return corvan::testing::read_long_property(peer_, native_, name);
  }

  std::unique_ptr<SurfaceContext> surface_;
  ::Window native_ = 0;
  Display* peer_ = nullptr;
};

TEST_F(X11Surface, ShowsTheWindowWithItsSizeAndIcon) {
  EXPECT_EQ(surface_->client_size(), (SurfaceSize{400, 300}));
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(peer_, native_, &attributes));
  EXPECT_EQ(attributes.map_state, IsViewable);
  EXPECT_EQ(attributes.width, 400);
  EXPECT_EQ(attributes.height, 300);
  const std::vector<long> icon = long_property("_NET_WM_ICON");
  // _NET_WM_ICON holds width, height and then one value per pixel for each icon, so two 16 x 8
  // icons make 2 * (2 + 128) = 260 values.
  ASSERT_EQ(icon.size(), 2u * (2 + 16 * 8)) << "the big and the small icon";
  EXPECT_EQ(icon[0], 16);
  EXPECT_EQ(icon[1], 8);
  // The first pixel is packed as ARGB: alpha 0xFF and red 0xC0 give 0xFFC00000.
  EXPECT_EQ(static_cast<std::uint32_t>(icon[2]), 0xFFC00000u);
}

TEST_F(X11Surface, ResizeFromOutsideReachesTheResizeCallback) {
  std::vector<SurfaceSize> sizes;
  surface_->set_resize_callback([&sizes](SurfaceSize size) { sizes.push_back(size); });
  // xdotool resizes the window as an outside client; the size comes back through the surface's own
  // event handling.
  ASSERT_TRUE(run("xdotool windowsize " + std::to_string(native_) + " 500 350"));
  ASSERT_TRUE(pump_until([&] { return !sizes.empty(); })) << "no resize arrived";
  EXPECT_EQ(sizes.back(), (SurfaceSize{500, 350}));
  EXPECT_EQ(surface_->client_size(), (SurfaceSize{500, 350}));
}

// The window manager tells of minimising through WM_STATE.
TEST_F(X11Surface, MinimisingReportsAnEmptyClientArea) {
  std::vector<SurfaceSize> sizes;
  surface_->set_resize_callback([&sizes](SurfaceSize size) { sizes.push_back(size); });
  const Atom wm_state = XInternAtom(peer_, "WM_STATE", False);
  // Writes WM_STATE as a window manager would: two values, the state and no icon window, followed
  // by a sync so the change reaches the server before pumping.
  const auto set_state = [&](long state) {
    const long data[2] = {state, 0};
    XChangeProperty(peer_, native_, wm_state, wm_state, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data), 2);
    XSync(peer_, False);
  };
  set_state(IconicState);
  ASSERT_TRUE(pump_until([&] { return !sizes.empty(); })) << "minimising was not reported";
  EXPECT_EQ(sizes.back(), (SurfaceSize{0, 0}));
  EXPECT_EQ(surface_->client_size(), (SurfaceSize{0, 0}));
  set_state(NormalState);
  // Restoring gives a second report that brings back the full 400 x 300.
  ASSERT_TRUE(pump_until([&] { return sizes.size() == 2; })) << "restoring was not reported";
  EXPECT_EQ(sizes.back(), (SurfaceSize{400, 300}));
}

TEST_F(X11Surface, WindowManagerCloseRequestCallsTheCloseCallbackOnly) {
  int closes = 0;
  surface_->set_close_callback([&closes] {
    ++closes;
    return true;
  });
  // The message a window manager sends when the user asks to close: WM_PROTOCOLS carrying
  // WM_DELETE_WINDOW and a time.
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = native_;
  close.xclient.message_type = XInternAtom(peer_, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(peer_, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  // With no event mask, the server delivers the event to the client that created the window, which
  // is the surface.
  XSendEvent(peer_, native_, False, NoEventMask, &close);
  XSync(peer_, False);
  ASSERT_TRUE(pump_until([&] { return closes > 0; })) << "the close request never arrived";
  EXPECT_EQ(closes, 1);
  // Like the close button on the headless display, the request only calls the callback; the
  // surface stays open and its window stays mapped.
  EXPECT_FALSE(surface_->is_closed());
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(peer_, native_, &attributes));
  EXPECT_EQ(attributes.map_state, IsViewable) << "the window stays open";
}

TEST_F(X11Surface, TypedKeysReachKeyAndCharacterCallbacks) {
  std::vector<std::string> events;
  SurfaceInputcallbacks set;
  set.on_key = [&events](Key_code code, Key_action action) {
    events.push_back("key " + std::to_string(static_cast<int>(code)) + " " + std::to_string(static_cast<int>(action)));
  };
  set.on_char = [&events](std::uint32_t character) { events.push_back("char " + std::to_string(character)); };
  surface_->add_input_callbacks(set);
  ASSERT_TRUE(run("xdotool key --window " + std::to_string(native_) + " a shift+b Return"));
  const std::vector<std::string> expected = {
      "key 0 0",  "char 97", "key 0 1",                          // a
      "key 42 0", "key 1 0", "char 66",  "key 42 1", "key 1 1",  // Shift+B (xdotool lets Shift go first)
      "key 47 0", "char 13", "key 47 1",                         // Return
  };
  // Waits for at least as many events as expected; the exact comparison below then also catches
  // any extra event that arrived by then.
  ASSERT_TRUE(pump_until([&] { return events.size() >= expected.size(); }))
      << "only " << events.size() << " events arrived";
  EXPECT_EQ(events, expected);
}

// Watches the state requests a client sends the window manager.
class StateRequests {
 public:
  // Window managers learn of state requests as client messages sent to the root window with the
  // substructure masks; selecting SubstructureNotifyMask lets this connection see them, and the
  // sync applies the selection before the surface sends any.
  StateRequests(Display* display, ::Window window) : display_(display), window_(window) {
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
    state_ = XInternAtom(display_, "_NET_WM_STATE", False);
  }
  // Stops watching the root so later tests on the same connection get no stray events.
  ~StateRequests() { XSelectInput(display_, DefaultRootWindow(display_), NoEventMask); }

  // The states the window has asked for, after the requests seen so far.
  const std::set<std::string>& states() {
    // A round trip to the server makes this connection read the events queued for it so far.
    XSync(display_, False);
    XEvent event;
    // Takes only ClientMessage events out of the queue and leaves every other type in place.
    while (XCheckTypedEvent(display_, ClientMessage, &event)) {
      if (event.xclient.window != window_ || event.xclient.message_type != state_) continue;
      char* name = XGetAtomName(display_, static_cast<Atom>(event.xclient.data.l[1]));
      // In a _NET_WM_STATE request the first value is the action; 1 adds the state named in the
      // second value, and any other action is recorded as a removal.
      if (event.xclient.data.l[0] == 1) {
        states_.insert(name);
      } else {
        states_.erase(name);
      }
      XFree(name);
    }
    return states_;
  }

 private:
  Display* display_;
  ::Window window_;
  Atom state_;
  // Kept across calls, so each call returns the states built up from every request seen since
  // construction.
  std::set<std::string> states_;
};

TEST_F(X11Surface, FullScreenSetsHintsAndGeometryAndRestoresThem) {
  const Geometry framed = geometry();
  StateRequests requests(peer_, native_);
  using States = std::set<std::string>;

  surface_->set_full_screen(true);
  const Geometry full = geometry();
  // Full screen places the window at the screen's origin and sizes it to the whole default screen.
  EXPECT_EQ(full.x, 0);
  EXPECT_EQ(full.y, 0);
  EXPECT_EQ(full.width, static_cast<unsigned>(DisplayWidth(peer_, DefaultScreen(peer_))));
  EXPECT_EQ(full.height, static_cast<unsigned>(DisplayHeight(peer_, DefaultScreen(peer_))));
  std::vector<long> motif = long_property("_MOTIF_WM_HINTS");
  // _MOTIF_WM_HINTS holds five values; the third is the decorations value, 0 for none and 1 to
  // restore them.
  ASSERT_EQ(motif.size(), 5u);
  EXPECT_EQ(motif[2], 0) << "no decorations";
  EXPECT_EQ(requests.states(), (States{"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_FULLSCREEN"}));

  surface_->set_full_screen(false);
  const Geometry back = geometry();
  EXPECT_EQ(back.x, framed.x);
  EXPECT_EQ(back.y, framed.y);
  EXPECT_EQ(back.width, framed.width);
  EXPECT_EQ(back.height, framed.height);
  motif = long_property("_MOTIF_WM_HINTS");
  ASSERT_EQ(motif.size(), 5u);
  EXPECT_EQ(motif[2], 1) << "decorations again";
  EXPECT_EQ(requests.states(), States{});
  // Leaving full screen restores the geometry saved before it, and the client size follows once
  // the configure event has been pumped.
  EXPECT_TRUE(pump_until([&] { return surface_->client_size() == SurfaceSize{400, 300}; }));

  surface_->set_borderless(true);
  const Geometry borderless = geometry();
  // Borderless drops the decorations and keeps the window above others, but neither asks for full
  // screen nor changes the width.
  EXPECT_EQ(borderless.width, framed.width) << "borderless keeps the window's size";
  EXPECT_EQ(long_property("_MOTIF_WM_HINTS").at(2), 0);
  EXPECT_EQ(requests.states(), (States{"_NET_WM_STATE_ABOVE"}));
}

}  // namespace
}  // namespace corvan::backend
