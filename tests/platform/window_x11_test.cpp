// The X11 display: events become the system's messages. Input is sent to the
// window directly (XSendEvent), so tests running side by side on one server
// cannot take each other's pointer or focus.

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, ...) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing.hpp"
#include "platform/win32.hpp"
#include "platform/x11_skip.hpp"
#include "platform/x11_test_peer.hpp"

namespace {

using namespace std::chrono_literals;
using platform::testing::DisplayBackendKind;

// Gives every message to DefWindowProcA; these tests look at the queue, not at what a procedure
// receives.
LRESULT CALLBACK plain_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

// Takes messages of the calling thread until `done` holds or 5 s passed.
bool pump_until(std::vector<MSG>& taken, const std::function<bool()>& done) {
  // X events reach the queue asynchronously, so the pump keeps trying for up to 5 s. On timeout it
  // returns false, and taken keeps whatever did arrive.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      taken.push_back(message);
      // Translated right away, so the WM_CHAR or WM_SYSCHAR it queues is taken in this same inner
      // loop before done is checked.
      TranslateMessage(&message);
    }
    if (done()) return true;
    std::this_thread::yield();
  }
  return false;
}

std::size_t count_of(const std::vector<MSG>& taken, UINT message) {
  std::size_t count = 0;
  // The comparison adds 1 for each match and 0 otherwise.
  for (const MSG& m : taken) count += m.message == message;
  return count;
}

class X11Windows : public ::testing::Test {
 protected:
  static constexpr const char* class_name = "X11 Test Window";

  void SetUp() override {
    // When the test skips, TearDown still runs with peer_ null, which is why it checks peer_
    // before closing the display.
    if (const auto why = corvan::testing::x11_unavailable()) GTEST_SKIP() << *why;
    // A separate connection of the test's own, used to inspect the windows and to send them
    // events.
    peer_ = corvan::testing::open_test_display();
    ASSERT_NE(peer_, nullptr);
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = plain_proc;
    window_class.lpszClassName = class_name;
    RegisterClassA(&window_class);
  }

  void TearDown() override {
    for (HWND window : windows_) {
      if (IsWindow(window)) DestroyWindow(window);
    }
    UnregisterClassA(class_name, nullptr);
    // Closed after the windows are destroyed. The drain that follows drops messages left over,
    // such as those caused by events sent at the end of a test.
    if (peer_) XCloseDisplay(peer_);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  // Placed at (50, 60) with 320 by 240 and shown at once, so the X window is mapped before the
  // test inspects it.
  HWND create_shown(const char* title = "X11 Test") {
    HWND window = CreateWindowExA(0, class_name, title, WS_OVERLAPPEDWINDOW, 50, 60, 320, 240, nullptr, nullptr,
                                  nullptr, nullptr);
    windows_.push_back(window);
    ShowWindow(window, SW_SHOWNORMAL);
    return window;
  }

  // Sends an event to the client that made the window: ours.
  void send(Window target, XEvent event) {
    event.xany.window = target;
    // With an event mask of 0, XSendEvent delivers to the client that created the target window.
    // XSync waits until the server has processed the request, so successive sends arrive in order.
    XSendEvent(peer_, target, False, 0, &event);
    XSync(peer_, False);
  }

  XEvent key_event(Window target, KeySym symbol, bool press, unsigned state = 0) {
    XEvent event{};
    event.xkey.type = press ? KeyPress : KeyRelease;
    event.xkey.display = peer_;
    event.xkey.window = target;
    event.xkey.root = DefaultRootWindow(peer_);
    event.xkey.time = CurrentTime;
    event.xkey.state = state;
    // The keycode comes from the test connection's keyboard map. The state carries modifier masks
    // such as ShiftMask or Mod1Mask, which the layer reads.
    event.xkey.keycode = XKeysymToKeycode(peer_, symbol);
    event.xkey.same_screen = True;
    return event;
  }

  // Fills the motion or the button part of the union depending on type; button is used only for
  // presses and releases.
  XEvent pointer_event(Window target, int type, int x, int y, unsigned button = 0) {
    XEvent event{};
    event.type = type;
    if (type == MotionNotify) {
      event.xmotion.window = target;
      event.xmotion.root = DefaultRootWindow(peer_);
      event.xmotion.x = x;
      event.xmotion.y = y;
      event.xmotion.same_screen = True;
    } else {
      event.xbutton.window = target;
      event.xbutton.root = DefaultRootWindow(peer_);
      event.xbutton.x = x;
      event.xbutton.y = y;
      event.xbutton.button = button;
      event.xbutton.same_screen = True;
    }
    return event;
  }

  // Reads the property's raw bytes and, when asked, its type atom.
  std::vector<unsigned char> property(Window target, const char* name, Atom* type = nullptr) {
    return corvan::testing::read_property(peer_, target, name, type);
  }

  Display* peer_ = nullptr;
  std::vector<HWND> windows_;
};

TEST_F(X11Windows, ShownWindowIsMappedWithItsUtf8TitleAndIcon) {
  HWND window = create_shown("Präsentation");
  ASSERT_NE(window, nullptr);
  const Window native = platform::testing::native_window_id(window);
  ASSERT_NE(native, 0u);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(peer_, native, &attributes));
  EXPECT_EQ(attributes.map_state, IsViewable);
  // The X window's size equals the size given at creation.
  EXPECT_EQ(attributes.width, 320);
  EXPECT_EQ(attributes.height, 240);
  const std::vector<unsigned char> name = property(native, "_NET_WM_NAME");
  // _NET_WM_NAME holds the UTF-8 bytes of the title unchanged.
  EXPECT_EQ(std::string(name.begin(), name.end()), "Präsentation");
  EXPECT_FALSE(property(native, "WM_PROTOCOLS").empty()) << "the close request is announced";

  // A 32-bit BI_RGB colour bitmap whose top bytes carry the alpha.
  BITMAPINFO bitmap{};
  bitmap.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bitmap.bmiHeader.biWidth = 2;
  bitmap.bmiHeader.biHeight = 1;
  bitmap.bmiHeader.biPlanes = 1;
  bitmap.bmiHeader.biBitCount = 32;
  bitmap.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // Top-down or bottom-up order does not matter for a single row. Each 32-bit pixel is read as
  // 0xAARRGGBB.
  HBITMAP color = CreateDIBSection(nullptr, &bitmap, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(color, nullptr);
  const std::uint32_t pixels[2] = {0xFF102030u, 0x80405060u};
  std::memcpy(bits, pixels, sizeof(pixels));
  HBITMAP mask = CreateBitmap(2, 1, 1, 1, nullptr);
  // The fields in order: an icon rather than a cursor, hotspot 0, 0, then the mask and the colour
  // bitmap.
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(color);
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  Atom type = None;
  const std::vector<unsigned char> icon_bytes = property(native, "_NET_WM_ICON", &type);
  // _NET_WM_ICON is width, height, then one ARGB value per pixel. Xlib returns each 32-bit item as
  // a long, so 2 + 2 items are 4 longs.
  ASSERT_EQ(icon_bytes.size(), 4 * sizeof(long));
  const auto* values = reinterpret_cast<const long*>(icon_bytes.data());
  EXPECT_EQ(type, XA_CARDINAL);
  EXPECT_EQ(values[0], 2);
  EXPECT_EQ(values[1], 1);
  EXPECT_EQ(static_cast<std::uint32_t>(values[2]), 0xFF102030u);
  // The pixel with alpha 0x80 keeps its alpha, so the top byte of the bitmap becomes the icon's
  // alpha.
  EXPECT_EQ(static_cast<std::uint32_t>(values[3]), 0x80405060u);
  DestroyWindow(window);
  DestroyIcon(icon);
}

// WM_NAME is read by clients that know no UTF-8 (XFetchName, `xprop -name`):
// Latin-1 STRING where the title fits, compound text otherwise.
TEST_F(X11Windows, TheLegacyNameIsFoundByXFetchNameOrAsCompoundText) {
  struct NameCase {
    const char* title;
    const char* type;
    const char* fetched;  // what XFetchName answers (Latin-1), or null when it cannot read it
  };
  // The first two titles fit Latin-1 and are stored as STRING, where the two-byte UTF-8 'ä'
  // becomes the single byte \xe4. The third is expected as COMPOUND_TEXT, so what XFetchName
  // returns for it is not checked.
  const NameCase cases[] = {
      {"K5 Editor", "STRING", "K5 Editor"},
      {"Pr\xc3\xa4sentation", "STRING", "Pr\xe4sentation"},
      {"\xe6\x97\xa5\xe6\x9c\xac Editor", "COMPOUND_TEXT", nullptr},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.title);
    HWND window = create_shown(c.title);
    ASSERT_NE(window, nullptr);
    const Window native = platform::testing::native_window_id(window);
    Atom type = None;
    property(native, "WM_NAME", &type);
    // XGetAtomName returns an allocated string that must be freed with XFree.
    char* type_name = XGetAtomName(peer_, type);
    EXPECT_STREQ(type_name, c.type);
    XFree(type_name);
    char* fetched = nullptr;
    const Status found = XFetchName(peer_, native, &fetched);
    if (c.fetched != nullptr) {
      ASSERT_TRUE(found);
      EXPECT_STREQ(fetched, c.fetched);
    }
    if (fetched != nullptr) XFree(fetched);
    // Whatever the type, the title comes back whole.
    XTextProperty text{};
    ASSERT_TRUE(XGetWMName(peer_, native, &text));
    char** list = nullptr;
    int count = 0;
    // Xutf8TextPropertyToTextList returns Success or a positive count of characters it could not
    // convert, and a negative value on error. It reads both STRING and COMPOUND_TEXT.
    ASSERT_GE(Xutf8TextPropertyToTextList(peer_, &text, &list, &count), Success);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(list[0], c.title);
    XFreeStringList(list);
    XFree(text.value);
    const std::vector<unsigned char> net_name = property(native, "_NET_WM_NAME", &type);
    EXPECT_EQ(std::string(net_name.begin(), net_name.end()), c.title);
    // _NET_WM_NAME is always UTF8_STRING, whatever type WM_NAME got.
    EXPECT_EQ(type, XInternAtom(peer_, "UTF8_STRING", False));
  }
}

TEST_F(X11Windows, PointerEventsBecomeMouseMessages) {
  HWND window = create_shown();
  const Window native = platform::testing::native_window_id(window);
  // 50 moves followed by one more all become a single WM_MOUSEMOVE holding the last position.
  for (int x = 0; x < 50; ++x) send(native, pointer_event(native, MotionNotify, x, 5));
  // 70000 does not fit 16 bits; the expected y is 70000 & 0xFFFF = 4464, read as signed.
  send(native, pointer_event(native, MotionNotify, -4, 70000));
  send(native, pointer_event(native, ButtonPress, -4, 3, Button1));
  send(native, pointer_event(native, ButtonRelease, -4, 3, Button1));
  // Button 4 is a wheel step away from the user (+120) and button 5 a step towards the user
  // (−120). The release of button 4 makes no message.
  send(native, pointer_event(native, ButtonPress, 0, 0, Button4));
  send(native, pointer_event(native, ButtonRelease, 0, 0, Button4));
  send(native, pointer_event(native, ButtonPress, 0, 0, Button5));
  send(native, pointer_event(native, ButtonPress, 0, 0, Button2));
  // The last event sent, so pump_until waiting for WM_RBUTTONDOWN means everything before it has
  // come through.
  send(native, pointer_event(native, ButtonPress, 0, 0, Button3));
  std::vector<MSG> taken;
  ASSERT_TRUE(pump_until(taken, [&] { return count_of(taken, WM_RBUTTONDOWN) == 1; })) << "events never arrived";
  std::vector<UINT> order;
  for (const MSG& m : taken) order.push_back(m.message);
  EXPECT_EQ(order, (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEWHEEL, WM_MOUSEWHEEL,
                                      WM_MBUTTONDOWN, WM_RBUTTONDOWN}))
      << "motion is coalesced into one message";
  EXPECT_EQ(GET_X_LPARAM(taken[0].lParam), -4) << "signed 16-bit client coordinates";
  EXPECT_EQ(GET_Y_LPARAM(taken[0].lParam), static_cast<SHORT>(70000 & 0xFFFF));
  EXPECT_EQ(taken[1].wParam & MK_LBUTTON, static_cast<WPARAM>(MK_LBUTTON));
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(taken[3].wParam), 120) << "away from the user is positive";
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(taken[4].wParam), -120);
}

TEST_F(X11Windows, KeysBecomeKeyMessagesWithRepeatAndCharacters) {
  HWND window = create_shown();
  const Window native = platform::testing::native_window_id(window);
  // A held key repeats as presses without releases in between; here the
  // press is taken before the repeat comes, which is then a message of its own.
  std::vector<MSG> taken;
  send(native, key_event(native, XK_a, true));
  // Waiting for the character makes sure the first press is taken before the repeat is sent, so
  // the repeat cannot join it.
  ASSERT_TRUE(pump_until(taken, [&] { return count_of(taken, WM_CHAR) == 1; })) << "the press never arrived";
  send(native, key_event(native, XK_a, true));
  send(native, key_event(native, XK_a, false));
  send(native, key_event(native, XK_Shift_R, true));
  // XK_A with ShiftMask gives the same key code 'A' but the character 'A'. The Shift press before
  // it is a key-down of VK_SHIFT with no character.
  send(native, key_event(native, XK_A, true, ShiftMask));
  send(native, key_event(native, XK_A, false, ShiftMask));
  send(native, key_event(native, XK_Shift_R, false, ShiftMask));
  send(native, key_event(native, XK_Alt_L, true));
  // With Alt held, both key-downs are WM_SYSKEYDOWN. The Alt press itself counts, which is why the
  // pump waits for two.
  send(native, key_event(native, XK_F4, true, Mod1Mask));
  ASSERT_TRUE(pump_until(taken, [&] { return count_of(taken, WM_SYSKEYDOWN) == 2; })) << "keys never arrived";

  struct Expected {
    UINT message;
    WPARAM wparam;
    bool previous_down;
  };
  const std::vector<Expected> expected = {
      {WM_KEYDOWN, 'A', false},   {WM_CHAR, 'a', false},           {WM_KEYDOWN, 'A', true},
      {WM_CHAR, 'a', true},       {WM_KEYUP, 'A', true},           {WM_KEYDOWN, VK_SHIFT, false},
      {WM_KEYDOWN, 'A', false},   {WM_CHAR, 'A', false},           {WM_KEYUP, 'A', true},
      {WM_KEYUP, VK_SHIFT, true}, {WM_SYSKEYDOWN, VK_MENU, false}, {WM_SYSKEYDOWN, VK_F4, false},
  };
  ASSERT_EQ(taken.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(taken[i].message, expected[i].message) << "message " << i;
    EXPECT_EQ(taken[i].wParam, expected[i].wparam) << "message " << i;
    EXPECT_EQ((static_cast<DWORD>(taken[i].lParam) >> 30) & 1u, expected[i].previous_down ? 1u : 0u) << "message " << i;
  }
  // Bit 24, the extended-key flag, is clear for right Shift.
  EXPECT_EQ((static_cast<DWORD>(taken[5].lParam) >> 24) & 1u, 0u) << "right Shift is no extended key";
  EXPECT_EQ((static_cast<DWORD>(taken.back().lParam) >> 29) & 1u, 1u) << "Alt is down";
  // The releases are never pumped; TearDown drains what they bring.
  send(native, key_event(native, XK_F4, false, Mod1Mask));
  send(native, key_event(native, XK_Alt_L, false, Mod1Mask));
}

// The server's auto-repeat of a held key (presses without releases, as
// detectable auto-repeat reports it) joins the key-down that still waits:
// however many repeats came while the thread was busy, one message carries
// them in its repeat count, and the release follows it.
TEST_F(X11Windows, RepeatsOfAHeldKeyJoinTheWaitingKeyDown) {
  HWND window = create_shown();
  const Window native = platform::testing::native_window_id(window);
  // Pointer motion sent after a burst: once its message is queued, so is
  // everything the burst brought.
  const auto await_burst = [&] {
    send(native, pointer_event(native, MotionNotify, 1, 1));
    MSG message;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Only checks for WM_MOUSEMOVE and leaves it queued; take_keys removes it later.
    while (!PeekMessageA(&message, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  };
  std::vector<MSG> taken;
  // Drains and translates everything but keeps only what is not pointer motion.
  const auto take_keys = [&taken] {
    taken.clear();
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      if (message.message != WM_MOUSEMOVE) taken.push_back(message);
    }
  };
  // Leaves out WM_CHAR and pairs each message with its whole lParam, so the count, flags and scan
  // code are compared together.
  const auto key_messages = [&taken] {
    std::vector<std::pair<UINT, DWORD>> messages;  // message, lParam
    for (const MSG& m : taken) {
      if (m.message != WM_CHAR) messages.emplace_back(m.message, static_cast<DWORD>(m.lParam));
    }
    return messages;
  };
  // The expected scan code is the X keycode minus 8, placed from bit 16 up.
  const DWORD scan = static_cast<DWORD>(XKeysymToKeycode(peer_, XK_s) - 8) << 16;
  constexpr DWORD previous_down = 1u << 30, released = 1u << 31;

  // None of these is taken while they arrive, so all 12 join the first press: count 12, with bit
  // 30 clear because that press is a new one.
  for (int i = 0; i < 12; ++i) send(native, key_event(native, XK_s, true));
  ASSERT_TRUE(await_burst()) << "the key never arrived";
  take_keys();
  EXPECT_EQ(key_messages(), (std::vector<std::pair<UINT, DWORD>>{{WM_KEYDOWN, scan | 12}}))
      << "the press carries the eleven repeats that came with it";

  // The first key-down was already taken, so these 30 repeats gather in a new key-down with bit 30
  // set. The release follows with bits 31 and 30 and a count of 1.
  for (int i = 0; i < 30; ++i) send(native, key_event(native, XK_s, true));
  send(native, key_event(native, XK_s, false));
  ASSERT_TRUE(await_burst()) << "the release never arrived";
  take_keys();
  EXPECT_EQ(key_messages(), (std::vector<std::pair<UINT, DWORD>>{{WM_KEYDOWN, scan | previous_down | 30},
                                                                 {WM_KEYUP, scan | previous_down | released | 1}}));
  EXPECT_EQ(count_of(taken, WM_CHAR), 1u) << "one character for the one key-down";
}

TEST_F(X11Windows, EventsReachTheQueueOfTheOwningThread) {
  std::promise<HWND> made;
  std::promise<void> sent;
  std::promise<std::size_t> closes;
  // The worker shows the window so it gets an X window, waits until the close request was sent,
  // and then pumps until WM_CLOSE comes.
  std::thread owner([&] {
    HWND window =
        CreateWindowExA(0, class_name, "Worker", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    made.set_value(window);
    sent.get_future().wait();
    std::vector<MSG> taken;
    // The worker's pump gives up after 5 s, earlier than the main thread's 10 s wait, so the
    // promise is set even when the close never arrives.
    pump_until(taken, [&] { return count_of(taken, WM_CLOSE) > 0; });
    closes.set_value(count_of(taken, WM_CLOSE));
    DestroyWindow(window);
  });
  auto made_future = made.get_future();
  ASSERT_EQ(made_future.wait_for(5s), std::future_status::ready) << "worker made no window";
  const Window native = platform::testing::native_window_id(made_future.get());
  XEvent close{};
  // The window manager's close request: a WM_PROTOCOLS message with WM_DELETE_WINDOW in its first
  // long, which the layer turns into WM_CLOSE.
  close.xclient.type = ClientMessage;
  close.xclient.message_type = XInternAtom(peer_, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(peer_, "WM_DELETE_WINDOW", False));
  send(native, close);
  // This thread drains the connection first; the close still goes to the owner.
  std::vector<MSG> here;
  MSG message;
  // Repeated peeks give this thread many chances to take the close if it were routed wrongly.
  for (int i = 0; i < 100; ++i) {
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) here.push_back(message);
  }
  sent.set_value();
  auto closes_future = closes.get_future();
  ASSERT_EQ(closes_future.wait_for(10s), std::future_status::ready) << "worker never finished pumping";
  // Exactly one close reached the owner, and none reached this thread.
  EXPECT_EQ(closes_future.get(), 1u);
  EXPECT_EQ(count_of(here, WM_CLOSE), 0u);
  owner.join();
}

}  // namespace
