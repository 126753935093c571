// The back end's window on the headless display: the window procedure's
// message table, the key table, creation failure, the full-screen switch and
// the icon.

#include "backend/device/window.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/loggers.hpp"
#include "platform/testing.hpp"
#include "support/log_capture.hpp"

namespace corvan::backend {
namespace {

using input::Key_code;
using platform::testing::WindowCall;

// Records what a window reports through its seven callbacks.
struct Recorder {
  // Each callback appends one formatted string, and take joins them with ", " so a test compares a
  // whole sequence at once, e.g. "close, key 60 0, close".
  std::vector<std::string> events;

  void attach(Window& window) {
    // Replaces whatever callbacks the window had, so tests attach right after construction.
    window.on_resize = [this](const utils::ImgSize& size) { add("resize {} {}", size.width, size.height); };
    window.on_close = [this] { events.push_back("close"); };
    window.on_mouse_button = [this](input::Mouse_Code button, input::Key_action action) {
      add("button {} {}", static_cast<int>(button), static_cast<int>(action));
    };
    window.on_cursor = [this](double x, double y) { add("cursor {} {}", x, y); };
    window.on_key = [this](Key_code code, input::Key_action action) {
      add("key {} {}", static_cast<int>(code), static_cast<int>(action));
    };
    window.on_char = [this](std::uint32_t character) { add("char {}", character); };
    window.on_scroll = [this](double x, double y) { add("scroll {} {}", x, y); };
  }
  template <class... Args>
  void add(fmt::format_string<Args...> format, Args&&... args) {
    events.push_back(fmt::format(format, std::forward<Args>(args)...));
  }
  // Returns the events since the last take and empties the list, so each check sees only new
  // events.
  std::string take() {
    std::string joined;
    for (const std::string& event : events) joined += (joined.empty() ? "" : ", ") + event;
    events.clear();
    return joined;
  }
};

// Drains the calling thread's message queue. PM_NOREMOVE only peeks, and pump_messages handles one
// message per call, so the loop runs until nothing is queued.
void pump_all() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) pump_messages();
}

class HeadlessWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every window in these tests is created on the headless display backend.
    ASSERT_TRUE(platform::testing::use_display_backend(platform::testing::DisplayBackendKind::Headless));
    // Drops messages a previous test left queued.
    pump_all();
    // GDI objects alive before the test, compared with the count after setting an icon.
    gdi_objects_ = platform::testing::live_gdi_objects();
  }
  void TearDown() override {
    // Resets any window-call fault a test armed but did not consume, then drains what the test
    // queued.
    platform::testing::clear_window_faults();
    pump_all();
  }

  std::shared_ptr<Window> make_window(const char* title = "Test Window", utils::ImgSize size = {800, 600}) {
    // The class name is the title plus _class, so windows with one title share a window class.
    auto window = std::make_shared<Window>(std::string(title) + "_class", title, size);
    recorder.attach(*window);
    return window;
  }

  Recorder recorder;
  // Captures the device logger from fixture construction, so creation lines are counted.
  test::LogCapture log{device_logger()};
  std::size_t gdi_objects_ = 0;
};

TEST_F(HeadlessWindow, ProcedureTurnsMessagesIntoCallbacks) {
  struct Case {
    const char* what;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    const char* events;
  };
  // Each key lparam follows the Win32 key-message layout: bits 16–23 are the scan code, bit 24 the
  // extended flag, bit 30 the previous state and bit 31 the transition. Bit 30 alone gives action
  // 2, and bits 30 and 31 give release 1. Only Ctrl is split by bit 24 (43 left, 44 right); Alt
  // without it still gives 46.
  const std::vector<Case> cases = {
      {"key press", WM_KEYDOWN, 'A', 0x001E0001, "key 0 0"},
      {"auto-repeat: bit 30 set", WM_KEYDOWN, 'A', 0x401E0001, "key 0 2"},
      {"key release", WM_KEYUP, 'A', static_cast<LPARAM>(0xC01E0001u), "key 0 1"},
      {"Alt comes as a system key", WM_SYSKEYDOWN, VK_MENU, 0x20380001, "key 46 0"},
      {"system key release", WM_SYSKEYUP, VK_MENU, static_cast<LPARAM>(0xC0380001u), "key 46 1"},
      {"Shift as key messages name it", WM_KEYDOWN, VK_SHIFT, 1, "key 42 0"},
      {"left Ctrl, as key messages name it", WM_KEYDOWN, VK_CONTROL, 0x001D0001, "key 43 0"},
      {"left Ctrl released", WM_KEYUP, VK_CONTROL, static_cast<LPARAM>(0xC01D0001u), "key 43 1"},
      {"right Ctrl: the same key, extended", WM_KEYDOWN, VK_CONTROL, 0x011D0001, "key 44 0"},
      {"right Ctrl released", WM_KEYUP, VK_CONTROL, static_cast<LPARAM>(0xC11D0001u), "key 44 1"},
      {"key outside the table", WM_KEYDOWN, VK_NUMPAD5, 1, ""},
      {"its character still arrives", WM_CHAR, '5', 1, "char 53"},
      {"cursor in signed 16-bit coordinates", WM_MOUSEMOVE, 0, MAKELPARAM(-5, 700), "cursor -5 700"},
      {"left press", WM_LBUTTONDOWN, MK_LBUTTON, 0, "button 0 0"},
      {"left release", WM_LBUTTONUP, 0, 0, "button 0 1"},
      {"right press", WM_RBUTTONDOWN, MK_RBUTTON, 0, "button 1 0"},
      {"right release", WM_RBUTTONUP, 0, 0, "button 1 1"},
      {"double click is not handled", WM_LBUTTONDBLCLK, 0, 0, ""},
      {"middle button has no callback", WM_MBUTTONDOWN, 0, 0, ""},
      {"wheel away from the user", WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0, "scroll 0 1"},
      {"wheel towards the user", WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0, "scroll 0 -1"},
      {"half a notch", WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, 60), 0, "scroll 0 0.5"},
      {"horizontal wheel is not handled", WM_MOUSEHWHEEL, MAKEWPARAM(0, 120), 0, ""},
      {"resize", WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480), "resize 640 480"},
      {"resize in unsigned words", WM_SIZE, SIZE_RESTORED, MAKELPARAM(65535, 40000), "resize 65535 40000"},
      {"minimised", WM_SIZE, SIZE_MINIMIZED, 0, "resize 0 0"},
      {"close button", WM_CLOSE, 0, 0, "close"},
  };
  auto window = make_window();
  ASSERT_NE(window->handle, nullptr);
  // Discards the events from creation.
  recorder.take();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Calls the procedure directly, bypassing the queue and its translation, so a WM_KEYDOWN
    // yields no char event here. Cursor positions are read as signed words (-5 stays -5), sizes as
    // unsigned words (40000 stays positive), and the wheel delta is divided by 120, giving 0.5 for
    // 60.
    window_proc(window->handle, c.message, c.wparam, c.lparam);
    EXPECT_EQ(recorder.take(), c.events);
  }
  EXPECT_TRUE(IsWindow(window->handle)) << "the close button leaves the window open";
}

TEST_F(HeadlessWindow, CloseButtonAndAltF4OnlyReportTheRequest) {
  auto window = make_window();
  // Both messages are queued, so they pass through pump_messages.
  platform::testing::inject_message(window->handle, WM_CLOSE, 0, 0);
  platform::testing::inject_message(window->handle, WM_SYSKEYDOWN, VK_F4, 0x203E0001);
  pump_all();
  // The F4 press is reported as key 60 (57 + 3, counting from F1 at 57) and is followed by a
  // second close; neither close destroys the window.
  EXPECT_EQ(recorder.take(), "close, key 60 0, close");
  EXPECT_TRUE(IsWindow(window->handle));
  EXPECT_FALSE(window->closed);
}

TEST_F(HeadlessWindow, MiddleButtonIsLoggedTwiceAndCallsNothing) {
  auto window = make_window();
  platform::testing::inject_message(window->handle, WM_MBUTTONDOWN, MK_MBUTTON, 0);
  platform::testing::inject_message(window->handle, WM_MBUTTONUP, 0, 0);
  pump_all();
  // The press and the release each log one info line.
  EXPECT_EQ(log.count("Middle Mouse Button Not Implemented", spdlog::level::info), 2u);
  EXPECT_EQ(recorder.take(), "");
}

TEST_F(HeadlessWindow, PumpHandlesOneMessagePerCall) {
  auto window = make_window();
  platform::testing::inject_message(window->handle, WM_KEYDOWN, 'B', 1);
  platform::testing::inject_message(window->handle, WM_KEYUP, 'B', static_cast<LPARAM>(0xC0000001u));
  pump_messages();
  // B is the second letter, so its key code is 1.
  EXPECT_EQ(recorder.take(), "key 1 0");
  pump_messages();
  // 98 is 'b', since no Shift was down.
  EXPECT_EQ(recorder.take(), "char 98") << "the translated character comes before the release";
  pump_messages();
  EXPECT_EQ(recorder.take(), "key 1 1");
  // The queue is now empty, so the call returns without any event.
  pump_messages();
  EXPECT_EQ(recorder.take(), "");
}

TEST_F(HeadlessWindow, VirtualKeyTable) {
  // Every virtual key from 0 to 255 is checked: listed keys must map to these codes, and any other
  // must give no value. VK_SHIFT and VK_RSHIFT share 42, VK_CONTROL and VK_RCONTROL share 44, and
  // VK_MENU and VK_RMENU share 46.
  std::map<WPARAM, int> expected = {
      {VK_BACK, 48},   {VK_TAB, 49},    {VK_RETURN, 47},   {VK_SHIFT, 42},    {VK_CONTROL, 44}, {VK_MENU, 46},
      {VK_ESCAPE, 56}, {VK_SPACE, 40},  {VK_PRIOR, 52},    {VK_NEXT, 55},     {VK_END, 54},     {VK_HOME, 51},
      {VK_LEFT, 38},   {VK_UP, 36},     {VK_RIGHT, 39},    {VK_DOWN, 37},     {VK_INSERT, 50},  {VK_DELETE, 53},
      {VK_LSHIFT, 41}, {VK_RSHIFT, 42}, {VK_LCONTROL, 43}, {VK_RCONTROL, 44}, {VK_LMENU, 45},   {VK_RMENU, 46},
  };
  // Letters take 0–25, digits 26–35 (for example '7' → 33), and F1–F12 take 57–68.
  for (WPARAM key = 'A'; key <= 'Z'; ++key) expected[key] = static_cast<int>(key - 'A');
  for (WPARAM key = '0'; key <= '9'; ++key) expected[key] = static_cast<int>(key - '0' + 26);
  for (WPARAM key = VK_F1; key <= VK_F12; ++key) expected[key] = static_cast<int>(key - VK_F1 + 57);
  for (WPARAM key = 0; key < 256; ++key) {
    const auto code = translate_virtual_key(key);
    const auto wanted = expected.find(key);
    if (wanted == expected.end()) {
      EXPECT_FALSE(code.has_value()) << "virtual key " << key;
    } else {
      ASSERT_TRUE(code.has_value()) << "virtual key " << key;
      EXPECT_EQ(static_cast<int>(*code), wanted->second) << "virtual key " << key;
    }
  }
}

TEST_F(HeadlessWindow, LifeCycleLogsAndReportsCloseOnDestruction) {
  auto window = make_window("Life", {320, 200});
  ASSERT_NE(window->handle, nullptr);
  EXPECT_FALSE(window->closed);
  // The capture is a fixture member, so it saw the creation line.
  EXPECT_EQ(log.count("Window Created Life", spdlog::level::info), 1u);
  EXPECT_EQ(recorder.take(), "") << "the first WM_SIZE comes before the callbacks";
  EXPECT_EQ(window->client_size(), (utils::ImgSize{320, 200}));
  // request_close only reports close; the window survives until the object is destroyed.
  window->request_close();
  EXPECT_EQ(recorder.take(), "close");
  const HWND handle = window->handle;
  // Destruction reports close once more, destroys the window, logs once and posts WM_QUIT.
  window.reset();
  EXPECT_EQ(recorder.take(), "close");
  EXPECT_FALSE(IsWindow(handle));
  // No level is given, so a line at any level counts.
  EXPECT_EQ(log.count("Win Screen Destroyed"), 1u);
  MSG message;
  // PM_REMOVE takes the quit message off the queue here instead of leaving it for later tests.
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT)) << "destruction posts the quit message";
}

TEST_F(HeadlessWindow, CreationFailureIsSilent) {
  // The next CreateWindow fails; the constructor neither throws nor logs.
  platform::testing::fail_next_window_call(WindowCall::CreateWindow);
  auto window = make_window("Refused");
  EXPECT_EQ(window->handle, nullptr);
  // A failed window counts as closed, with no handle, no full-screen state and a 0 × 0 client
  // size, and the calls below do nothing on it.
  EXPECT_TRUE(window->closed);
  EXPECT_EQ(window->full_screen, nullptr);
  EXPECT_EQ(window->client_size(), (utils::ImgSize{0, 0}));
  window->set_full_screen(true);
  EXPECT_FALSE(window->is_full_screen());
  window->request_close();
  window.reset();
  EXPECT_EQ(recorder.take(), "") << "a window that never lived reports no close";
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(HeadlessWindow, WindowsOfOneTitleShareTheirClass) {
  auto first = make_window("Twin");
  Recorder second_recorder;
  // Created directly with a second recorder, under the same class name make_window gives.
  auto second = std::make_shared<Window>("Twin_class", "Twin", utils::ImgSize{100, 100});
  second_recorder.attach(*second);
  ASSERT_NE(first->handle, nullptr);
  ASSERT_NE(second->handle, nullptr);
  // Destroying the first window leaves the shared class registered for the second.
  first.reset();
  platform::testing::inject_message(second->handle, WM_KEYDOWN, VK_ESCAPE, 1);
  pump_messages();
  EXPECT_EQ(second_recorder.take(), "key 56 0") << "the class outlives the first window";
  second.reset();
  WNDCLASSA again{};
  again.lpfnWndProc = window_proc;
  again.lpszClassName = "Twin_class";
  // Once the last window of the class is gone, registering the name again succeeds, which shows
  // destruction unregistered it.
  EXPECT_NE(RegisterClassA(&again), 0) << "the last window took the class with it";
  // Unregisters the probe class so later tests with this title start without it.
  UnregisterClassA("Twin_class", nullptr);
}

struct Styles {
  DWORD style;
  DWORD ex_style;
  RECT rect;
};

// Reads the window style, the extended style and the outer rectangle in screen coordinates.
Styles styles_of(HWND handle) {
  Styles s{static_cast<DWORD>(GetWindowLongA(handle, GWL_STYLE)),
           static_cast<DWORD>(GetWindowLongA(handle, GWL_EXSTYLE)),
           {}};
  GetWindowRect(handle, &s.rect);
  return s;
}

bool same_rect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(HeadlessWindow, FullScreenTogglesOnlyOnChangeAndRestores) {
  auto window = make_window();
  const Styles framed = styles_of(window->handle);
  EXPECT_EQ(framed.style, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  recorder.take();

  window->set_full_screen(false);
  EXPECT_FALSE(window->is_full_screen()) << "leaving while framed does nothing";

  // Entering saves the framed styles and placement, then switches to a topmost, maximised popup
  // covering the test display's 1920 × 1080 area.
  window->set_full_screen(true);
  EXPECT_TRUE(window->is_full_screen());
  Styles full = styles_of(window->handle);
  EXPECT_EQ(full.style, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_VISIBLE | WS_MAXIMIZE);
  EXPECT_EQ(full.ex_style, static_cast<DWORD>(WS_EX_TOPMOST));
  EXPECT_TRUE(same_rect(full.rect, RECT{0, 0, 1920, 1080}));
  // The client area change reaches on_resize.
  EXPECT_EQ(recorder.take(), "resize 1920 1080");

  // A repeated entry changes nothing that was saved.
  window->set_full_screen(true);
  EXPECT_TRUE(same_rect(window->full_screen->placement.rcNormalPosition, framed.rect))
      << "a second entry keeps the saved placement";

  window->set_full_screen(false);
  const Styles back = styles_of(window->handle);
  EXPECT_EQ(back.style, framed.style);
  EXPECT_EQ(back.ex_style, framed.ex_style);
  EXPECT_TRUE(same_rect(back.rect, framed.rect));
  // The restored client size is the 800 × 600 asked for at creation, while framed.rect is the
  // outer rectangle.
  EXPECT_EQ(recorder.take(), "resize 800 600");

  // The styles of the first entry stay the ones restored.
  SetWindowLongA(window->handle, GWL_STYLE, static_cast<LONG>(WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE));
  // With the framed style changed to WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, one more entry and
  // exit still bring back WS_OVERLAPPEDWINDOW | WS_VISIBLE.
  window->set_full_screen(true);
  window->set_full_screen(false);
  EXPECT_EQ(styles_of(window->handle).style, framed.style);
}

TEST_F(HeadlessWindow, BorderlessKeepsPlaceAndSharesTheFlag) {
  auto window = make_window();
  const Styles framed = styles_of(window->handle);
  // Borderless keeps the window's rectangle but swaps caption and thick frame for a topmost popup,
  // and it sets the same flag that is_full_screen reads.
  window->set_borderless(true);
  EXPECT_TRUE(window->is_full_screen());
  const Styles borderless = styles_of(window->handle);
  EXPECT_TRUE(same_rect(borderless.rect, framed.rect));
  EXPECT_EQ(borderless.style & (WS_CAPTION | WS_THICKFRAME | WS_POPUP), WS_POPUP);
  EXPECT_EQ(borderless.ex_style, static_cast<DWORD>(WS_EX_TOPMOST));
  // set_full_screen(false) leaves either mode and restores the saved framed style.
  window->set_full_screen(false);
  EXPECT_FALSE(window->is_full_screen()) << "both modes leave the same way";
  EXPECT_EQ(styles_of(window->handle).style, framed.style);
}

utils::Image<> test_image() {
  utils::Image<> image(utils::ImgSize{3, 2}, utils::pix::RGBA8);
  // 3 × 2 RGBA8 is 24 bytes valued 10 i + 1, from 1 to 231, so no byte wraps.
  for (std::size_t i = 0; i < image.data.size(); ++i) image.data[i] = static_cast<std::uint8_t>(i * 10 + 1);
  return image;
}

TEST_F(HeadlessWindow, IconCarriesTheImageTopRowFirst) {
  auto window = make_window();
  const utils::Image<> image = test_image();
  window->set_icon(image);
  HICON small_icon = platform::testing::window_icon(window->handle, ICON_SMALL);
  ASSERT_NE(small_icon, nullptr);
  // One icon handle serves as both the small and the big icon.
  EXPECT_EQ(platform::testing::window_icon(window->handle, ICON_BIG), small_icon);
  platform::testing::IconPixels pixels;
  ASSERT_TRUE(platform::testing::icon_pixels(small_icon, &pixels));
  ASSERT_EQ(pixels.width, 3);
  ASSERT_EQ(pixels.height, 2);
  for (std::size_t i = 0; i < 6; ++i) {
    const std::uint8_t* rgba = image.data.data() + i * 4;
    // Icon pixels are ARGB words while the image holds RGBA bytes, so pixel 0 (1, 11, 21, 31)
    // becomes 0x1F010B15. Index i matching image pixel i shows that the top row comes first.
    const std::uint32_t argb =
        (std::uint32_t{rgba[3]} << 24) | (std::uint32_t{rgba[0]} << 16) | (std::uint32_t{rgba[1]} << 8) | rgba[2];
    EXPECT_EQ(pixels.argb[i], argb) << "pixel " << i;
  }
  // The temporary bitmaps and device contexts are released, so only the icon itself adds to the
  // count.
  EXPECT_EQ(platform::testing::live_gdi_objects(), gdi_objects_ + 1) << "only the icon stays";
}

TEST_F(HeadlessWindow, IconFailuresAreLoggedThrownAndLeaveThePreviousIcon) {
  struct Case {
    WindowCall call;
    const char* logged;
    const char* thrown;
  };
  // For the icon step the logged text, with its trailing space, differs from the thrown text, so
  // both are listed.
  const std::vector<Case> cases = {
      {WindowCall::CreateDIBSection, "Failed to Create Color", "Failed to Create Color"},
      {WindowCall::CreateBitmap, "Failed to Create Mask", "Failed to Create Mask"},
      {WindowCall::CreateIconIndirect, "Failed to Create Icon due to Error ", "Faile to Create Icon due to Error"},
  };
  auto window = make_window();
  // A first icon is set so each failure can be checked against it.
  window->set_icon(test_image());
  const HICON previous = platform::testing::window_icon(window->handle, ICON_BIG);
  // Counted after the first icon, so every failed attempt must leave the count unchanged.
  const std::size_t objects = platform::testing::live_gdi_objects();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thrown);
    // Fails just that one call. The earlier steps of set_icon succeed, so their objects must be
    // freed.
    platform::testing::fail_next_window_call(c.call);
    try {
      window->set_icon(test_image());
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.thrown);
    }
    // The log accumulates across cases, but each case's message differs, so each count is still 1.
    EXPECT_EQ(log.count(c.logged, spdlog::level::err), 1u);
    EXPECT_EQ(platform::testing::window_icon(window->handle, ICON_BIG), previous);
    EXPECT_EQ(platform::testing::live_gdi_objects(), objects) << "bitmaps and device contexts are given back";
  }
}

TEST_F(HeadlessWindow, IconNeedsOnePlaneOfRgba) {
  utils::Image<> image(utils::ImgSize{2, 2}, utils::pix::BGRA16);
  // A 16-bit BGRA image and a default-constructed empty image are both refused with
  // invalid_argument.
  EXPECT_THROW(make_icon(image), std::invalid_argument);
  EXPECT_THROW(make_icon(utils::Image<>{}), std::invalid_argument);
}

}  // namespace
}  // namespace corvan::backend
