// Surface contexts on the headless display: fan-out of input to the
// registered sets, their ids, close and resize notices, and destruction.

#include "backend/device/surface_context.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/loggers.hpp"
#include "platform/testing.hpp"
#include "support/log_capture.hpp"

namespace corvan::backend {
namespace {

using input::Key_action;
using input::Key_code;

// Peeks with PM_NOREMOVE and calls pump_messages while any message waits for this thread, so
// messages posted while others are handled are also drained before the test checks its results.
void pump_all() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) pump_messages();
}

class HeadlessSurface : public ::testing::Test {
 protected:
  // Selects the headless backend before any window exists, then drains messages left by earlier
  // tests so they cannot show up as events here.
  void SetUp() override {
    ASSERT_TRUE(platform::testing::use_display_backend(platform::testing::DisplayBackendKind::Headless));
    pump_all();
  }
  // Clears faults injected with fail_next_window_call so they never leak into the next test, then
  // drains whatever the test's windows posted.
  void TearDown() override {
    platform::testing::clear_window_faults();
    pump_all();
  }

  // Every surface made here is 640 x 480 with no icon; the default title "Surface" is what the
  // window text and class name checks expect.
  static std::unique_ptr<SurfaceContext> make_surface(const char* title = "Surface") {
    return create_surface_context(SurfaceDesc{title, 640, 480, std::nullopt});
  }

  // A set that writes "<tag> <event>" for every member.
  SurfaceInputcallbacks tagged_set(const std::string& tag) {
    SurfaceInputcallbacks set;
    // Each lambda copies the tag and captures the fixture, so a set keeps its tag but writes into
    // this fixture's events and must not be called after the fixture is gone.
    set.on_key = [this, tag](Key_code code, Key_action action) {
      events.push_back(tag + " key " + std::to_string(static_cast<int>(code)) + " " +
                       std::to_string(static_cast<int>(action)));
    };
    // Coordinates are cut to int, so a move to (12, 34) is recorded as "12 34".
    set.on_cursor = [this, tag](double x, double y) {
      events.push_back(tag + " cursor " + std::to_string(static_cast<int>(x)) + " " +
                       std::to_string(static_cast<int>(y)));
    };
    set.on_mouse_button = [this, tag](input::Mouse_Code button, Key_action action) {
      events.push_back(tag + " button " + std::to_string(static_cast<int>(button)) + " " +
                       std::to_string(static_cast<int>(action)));
    };
    // Only the vertical amount is recorded, and std::to_string on a double gives six decimals, so
    // -1 becomes "-1.000000".
    set.on_scroll = [this, tag](double, double y) { events.push_back(tag + " scroll " + std::to_string(y)); };
    set.on_char = [this, tag](std::uint32_t character) {
      events.push_back(tag + " char " + std::to_string(character));
    };
    return set;
  }

  // Hands back everything recorded and leaves the list empty, so each check sees only the events
  // since the previous take.
  std::vector<std::string> take() { return std::exchange(events, {}); }

  std::vector<std::string> events;
  // Captures the device logger for the whole test; tests count its lines to see resizes and
  // destruction.
  test::LogCapture log{device_logger()};
};

TEST_F(HeadlessSurface, CreatesAShownWindowOfTheGivenSize) {
  auto surface = make_surface();
  ASSERT_NE(surface->native_handle(), nullptr);
  EXPECT_TRUE(IsWindowVisible(surface->native_handle()));
  EXPECT_EQ(surface->client_size(), (SurfaceSize{640, 480}));
  EXPECT_FALSE(surface->is_closed());
  EXPECT_FALSE(surface->is_full_screen());
  // The buffer holds the title "Surface" with room to spare; GetWindowTextA truncates longer text
  // to fit.
  char title[32];
  GetWindowTextA(surface->native_handle(), title, sizeof(title));
  EXPECT_STREQ(title, "Surface");
}

TEST_F(HeadlessSurface, ClassIsNamedAfterTheTitleEvenWhenEmpty) {
  struct Case {
    const char* title;
    const char* class_name;
  };
  // The class name is the title with "_class" appended, so an empty title still gives the class
  // "_class".
  for (const Case& c : {Case{"Presentation Window", "Presentation Window_class"}, Case{"", "_class"}}) {
    auto surface = make_surface(c.title);
    WNDCLASSA probe{};
    probe.lpfnWndProc = window_proc;
    probe.lpszClassName = c.class_name;
    // RegisterClassA failing with ERROR_CLASS_ALREADY_EXISTS proves the surface registered a class
    // of that name; window_proc only makes the probe a valid class.
    EXPECT_EQ(RegisterClassA(&probe), 0) << c.class_name << " should be registered";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  }
}

TEST_F(HeadlessSurface, EveryRegisteredSetSeesEveryEventInOrder) {
  auto surface = make_surface();
  surface->add_input_callbacks(tagged_set("first"));
  SurfaceInputcallbacks keys_only;
  // This set fills only on_key, so the expected list shows that a set's empty members get no call.
  keys_only.on_key = [this](Key_code code, Key_action) {
    events.push_back("second key " + std::to_string(static_cast<int>(code)));
  };
  surface->add_input_callbacks(keys_only);
  const HWND handle = surface->native_handle();
  platform::testing::inject_message(handle, WM_KEYDOWN, VK_RETURN, 1);
  platform::testing::inject_message(handle, WM_MOUSEMOVE, 0, MAKELPARAM(12, 34));
  platform::testing::inject_message(handle, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(12, 34));
  platform::testing::inject_message(handle, WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
  pump_all();
  // Sets are called in the order they were added, so "first" precedes "second" for the Return key
  // (47, press 0); only the first set gets the char 13 that follows, and the wheel's -120 arrives
  // as a scroll of -1.
  EXPECT_EQ(take(), (std::vector<std::string>{"first key 47 0", "second key 47", "first char 13", "first cursor 12 34",
                                              "first button 1 0", "first scroll -1.000000"}));
}

TEST_F(HeadlessSurface, IdsArePositionsThatMoveOnRemoval) {
  auto surface = make_surface();
  // An id is the set's position in the list, starting at 0 and counting up by one per added set.
  EXPECT_EQ(surface->add_input_callbacks_id(tagged_set("a")), 0u);
  EXPECT_EQ(surface->add_input_callbacks_id(tagged_set("b")), 1u);
  EXPECT_EQ(surface->add_input_callbacks_id(tagged_set("c")), 2u);
  surface->remove_input_callbacks(0);
  surface->remove_input_callbacks(0);  // the set that had id 1 answers to 0 now
  surface->remove_input_callbacks(7);  // names no set: nothing happens
  // A WM_KEYUP whose lParam has the two top bits set (a release) and a repeat count of 1; only "c"
  // is left, and it reports 'Q' as 16 with action 1 and no char event.
  platform::testing::inject_message(surface->native_handle(), WM_KEYUP, 'Q', static_cast<LPARAM>(0xC0000001u));
  pump_all();
  EXPECT_EQ(take(), (std::vector<std::string>{"c key 16 1"}));
}

TEST_F(HeadlessSurface, CloseRequestsAndTheCloseButton) {
  auto surface = make_surface();
  int closes = 0;
  surface->set_close_callback([&closes] {
    ++closes;
    return true;
  });
  // WM_CLOSE, as the close button sends it, only calls the close callback; the surface stays open
  // and its window stays alive.
  platform::testing::inject_message(surface->native_handle(), WM_CLOSE, 0, 0);
  pump_all();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(surface->is_closed()) << "the close button does not close the surface";
  EXPECT_TRUE(IsWindow(surface->native_handle()));

  // request_close calls the close callback synchronously, without pumping, and then marks the
  // surface closed.
  surface->request_close();
  EXPECT_EQ(closes, 2);
  EXPECT_TRUE(surface->is_closed());

  auto quiet = make_surface("Quiet");
  // A surface with no close callback still closes on request.
  quiet->request_close();
  EXPECT_TRUE(quiet->is_closed()) << "no close callback needed";
}

TEST_F(HeadlessSurface, ResizesAreLoggedAndPassedOn) {
  auto surface = make_surface();
  std::vector<SurfaceSize> sizes;
  surface->set_resize_callback([&sizes](SurfaceSize size) { sizes.push_back(size); });
  // A notice is logged and passed to the resize callback straight away, without touching the
  // window.
  surface->notify_resize(SurfaceSize{1280, 720});
  EXPECT_EQ(log.count("Window Surface Resize 1280 720"), 1u);
  EXPECT_EQ(surface->client_size(), (SurfaceSize{640, 480})) << "a notice does not resize the window";

  ASSERT_TRUE(platform::testing::resize_window_as_user(surface->native_handle(), 300, 200));
  pump_all();
  // ShowWindow sends the size message synchronously, so the minimised size 0 x 0 is recorded
  // without another pump.
  ShowWindow(surface->native_handle(), SW_MINIMIZE);
  EXPECT_EQ(sizes, (std::vector<SurfaceSize>{{1280, 720}, {300, 200}, {0, 0}}));
  EXPECT_EQ(log.count("Window Surface Resize 300 200"), 1u);
  EXPECT_EQ(log.count("Window Surface Resize 0 0"), 1u);
}

TEST_F(HeadlessSurface, BorderlessAndFullScreenShareOneFlag) {
  auto surface = make_surface();
  // Borderless and full screen read one flag, so turning on either reports both; borderless keeps
  // the 640 x 480 client area.
  surface->set_borderless(true);
  EXPECT_TRUE(surface->is_borderless());
  EXPECT_TRUE(surface->is_full_screen());
  EXPECT_EQ(surface->client_size(), (SurfaceSize{640, 480}));
  surface->set_full_screen(false);
  EXPECT_FALSE(surface->is_borderless());
  surface->set_full_screen(true);
  // Full screen, unlike borderless, changes the client area, here to 1920 x 1080.
  EXPECT_EQ(surface->client_size(), (SurfaceSize{1920, 1080}));
}

TEST_F(HeadlessSurface, DestructionReportsNoClose) {
  int closes = 0;
  HWND handle = nullptr;
  {
    auto surface = make_surface();
    surface->set_close_callback([&closes] {
      ++closes;
      return true;
    });
    // The handle is kept so the window can be checked after the surface is destroyed.
    handle = surface->native_handle();
  }
  // Destroying the surface destroys its window and logs once, but never calls the close callback.
  EXPECT_EQ(closes, 0);
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_EQ(log.count("Win Screen Destroyed"), 1u);
}

// A window that outlives its surface must not call into the destroyed surface.
TEST_F(HeadlessSurface, WindowOutlivingItsSurfaceReachesNothing) {
  // The window is shared, so it outlives the surface built on it in the block below.
  auto window = std::make_shared<Window>("Kept_class", "Kept", utils::ImgSize{200, 100});
  int closes = 0;
  {
    SurfaceContext surface(window);
    surface.set_close_callback([&closes] {
      ++closes;
      return true;
    });
    surface.add_input_callbacks(tagged_set("gone"));
  }
  // Key, size and close messages, plus request_close on the window itself, all arrive after the
  // surface is gone; none may reach the callbacks it registered.
  platform::testing::inject_message(window->handle, WM_KEYDOWN, 'K', 1);
  platform::testing::inject_message(window->handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(10, 10));
  platform::testing::inject_message(window->handle, WM_CLOSE, 0, 0);
  pump_all();
  window->request_close();
  // Dropping the last reference destroys the window before the counts are checked.
  window.reset();
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(events.empty());
}

TEST_F(HeadlessSurface, RefusedWindowStillMakesASurface) {
  // Only the next CreateWindow call fails; TearDown clears any fault left unused.
  platform::testing::fail_next_window_call(platform::testing::WindowCall::CreateWindow);
  auto surface = make_surface();
  // The surface is made anyway, with no window and an empty client area.
  EXPECT_EQ(surface->native_handle(), nullptr);
  EXPECT_EQ(surface->client_size(), (SurfaceSize{0, 0}));
  surface->set_full_screen(true);
  // Full screen needs a window, so the request is dropped and the flag stays off.
  EXPECT_FALSE(surface->is_full_screen());
}

TEST_F(HeadlessSurface, IconErrorPropagatesAndTheWindowGoes) {
  // Fails the bitmap made while the icon is set up, after the window already exists.
  platform::testing::fail_next_window_call(platform::testing::WindowCall::CreateBitmap);
  utils::Image<> icon(utils::ImgSize{4, 4}, utils::pix::RGBA8);
  try {
    create_surface_context(SurfaceDesc{"Iconic", 100, 100, icon});
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    // The runtime_error leaves create_surface_context unchanged, message included.
    EXPECT_STREQ(error.what(), "Failed to Create Mask");
  }
  EXPECT_EQ(log.count("Win Screen Destroyed"), 1u);
  WNDCLASSA probe{};
  probe.lpfnWndProc = window_proc;
  probe.lpszClassName = "Iconic_class";
  // Registering the same class name succeeding shows the failed surface unregistered its class as
  // well as destroying its window.
  EXPECT_NE(RegisterClassA(&probe), 0) << "the window and its class are gone";
  // Removes the probe class so it cannot clash with later surfaces of that title.
  UnregisterClassA("Iconic_class", nullptr);
}

TEST_F(HeadlessSurface, WindowsOfOtherThreadsArePumpedThere) {
  auto surface = make_surface();
  std::vector<std::string> seen_elsewhere;
  std::thread other([&] {
    // This surface belongs to the other thread and is destroyed when the lambda returns.
    auto own = make_surface("Other Thread");
    SurfaceInputcallbacks set;
    set.on_key = [&](Key_code code, Key_action) { seen_elsewhere.push_back(std::to_string(static_cast<int>(code))); };
    own->add_input_callbacks(set);
    platform::testing::inject_message(own->native_handle(), WM_KEYDOWN, 'Z', 1);
    // Sent from the other thread to the main thread's window; the other thread's pump_all peeks
    // only at its own queue, so it cannot handle this message.
    platform::testing::inject_message(surface->native_handle(), WM_KEYDOWN, 'Y', 1);
    pump_all();
  });
  other.join();
  // The set is added only after the thread ends, yet it still receives 'Y' as 24 with char 121,
  // showing the message waited for the main thread's pump.
  surface->add_input_callbacks(tagged_set("main"));
  pump_all();
  EXPECT_EQ(seen_elsewhere, (std::vector<std::string>{"25"}));
  EXPECT_EQ(take(), (std::vector<std::string>{"main key 24 0", "main char 121"}));
}

}  // namespace
}  // namespace corvan::backend
