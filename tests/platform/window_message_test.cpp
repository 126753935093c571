// Window and message semantics of the layer, on the headless display.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing.hpp"
#include "platform/win32.hpp"

namespace {

using platform::testing::DisplayBackendKind;

// One record per call of the recording procedure, so tests can check both the order of messages
// and the parameters each one carried.
struct Seen {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

// Messages seen by the test procedure on this thread; the procedure passes
// everything on to DefWindowProcA.
thread_local std::vector<Seen> seen;

// Records before forwarding, so messages that DefWindowProcA sends back to this procedure are
// recorded nested in the order they happen: the Alt+F4 test depends on this.
LRESULT CALLBACK recording_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  seen.push_back({message, wparam, lparam});
  return DefWindowProcA(window, message, wparam, lparam);
}

// Keeps only the message codes from the record, so tests can compare them against a plain vector
// of message codes.
std::vector<UINT> seen_messages() {
  std::vector<UINT> messages;
  for (const Seen& s : seen) messages.push_back(s.message);
  return messages;
}

// Each test starts on the headless display with the recording class registered, an empty record
// and an empty queue. TearDown destroys the windows made through create(), unregisters the class
// and drops any injected fault.
class HeadlessWindows : public ::testing::Test {
 protected:
  static constexpr const char* class_name = "Recording Window Class";

  void SetUp() override {
    // Switching backends is refused while windows still exist, so a test that leaked windows makes
    // the next one fail here rather than later.
    ASSERT_TRUE(platform::testing::use_display_backend(DisplayBackendKind::Headless))
        << "windows of an earlier test are still alive";
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = recording_proc;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = class_name;
    // RegisterClassA returns 0 when the name is already taken, as the first test shows, so this
    // also fails if TearDown's unregistering did not succeed.
    ASSERT_NE(RegisterClassA(&window_class), 0);
    // The record is thread_local and lasts across tests run on the same thread, so it is cleared
    // here. Draining after it removes queued leftovers before the test begins.
    seen.clear();
    drain();
  }

  void TearDown() override {
    // Windows the test already destroyed fail IsWindow and are skipped, because DestroyWindow on a
    // dead handle fails with ERROR_INVALID_WINDOW_HANDLE.
    for (HWND window : windows_) {
      if (IsWindow(window)) DestroyWindow(window);
    }
    // This must come after the windows are gone: while the class still has windows, unregistering
    // fails with ERROR_CLASS_HAS_WINDOWS.
    EXPECT_TRUE(UnregisterClassA(class_name, GetModuleHandleA(nullptr)));
    drain();
    // Clears a fault that fail_next_window_call armed but that no later call used up, so it cannot
    // carry into the next test.
    platform::testing::clear_window_faults();
  }

  // Null handles from failed creations are kept too; TearDown's IsWindow check skips them. The
  // window is made at (10, 20), and the lifecycle test shows its client area is exactly width by
  // height.
  HWND create(int width = 320, int height = 200, DWORD style = WS_OVERLAPPEDWINDOW) {
    HWND window = CreateWindowExA(0, class_name, "Test", style, 10, 20, width, height, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    windows_.push_back(window);
    return window;
  }

  // Empties the calling thread's queue for all windows and the whole message range, and returns
  // what it took in queue order.
  static std::vector<MSG> drain() {
    std::vector<MSG> taken;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) taken.push_back(message);
    return taken;
  }

  std::vector<HWND> windows_;
};

TEST_F(HeadlessWindows, ClassesAreUniqueByNameWithoutRegardToCase) {
  WNDCLASSA again{};
  again.lpfnWndProc = recording_proc;
  again.lpszClassName = "recording window CLASS";
  // The name differs only in letter case, and the registration still fails because names are
  // compared without regard to case.
  EXPECT_EQ(RegisterClassA(&again), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  HWND window = create();
  ASSERT_NE(window, nullptr);
  // Passing nullptr as the instance still finds the class: the error is ERROR_CLASS_HAS_WINDOWS,
  // not a missing class.
  EXPECT_FALSE(UnregisterClassA(class_name, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  // Destroyed here so that TearDown's unregistering succeeds.
  EXPECT_TRUE(DestroyWindow(window));

  EXPECT_EQ(CreateWindowExA(0, "No Such Class", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(HeadlessWindows, LifeCycleSendsTheMessagesInOrder) {
  HWND window = create(640, 480);
  ASSERT_NE(window, nullptr);
  // Creating a window sends exactly these two messages; it stays hidden until ShowWindow is
  // called.
  EXPECT_EQ(seen_messages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
  EXPECT_FALSE(IsWindowVisible(window));

  seen.clear();
  // ShowWindow returns the earlier visibility: FALSE here, TRUE on the second call below.
  EXPECT_FALSE(ShowWindow(window, SW_SHOWNORMAL));
  ASSERT_EQ(seen_messages(), (std::vector<UINT>{WM_SHOWWINDOW, WM_SIZE}));
  // The first show reports a restored size. The lParam packs the client width in the low word and
  // the height in the high word, so 640 and 480 here.
  EXPECT_EQ(seen[1].wparam, static_cast<WPARAM>(SIZE_RESTORED));
  EXPECT_EQ(seen[1].lparam, MAKELPARAM(640, 480));
  RECT client{};
  ASSERT_TRUE(GetClientRect(window, &client));
  // The client area equals the requested size because the headless display adds no frame; the
  // outer rectangle starts at the position given in create().
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480);
  RECT outer{};
  ASSERT_TRUE(GetWindowRect(window, &outer));
  EXPECT_EQ(outer.left, 10);
  EXPECT_EQ(outer.top, 20);

  seen.clear();
  EXPECT_TRUE(ShowWindow(window, SW_SHOWNORMAL));
  EXPECT_TRUE(seen.empty()) << "showing a shown window of unchanged size sends nothing";

  seen.clear();
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_EQ(seen_messages(), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(window));
  // Destroying a window a second time fails and names the handle as invalid.
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(HeadlessWindows, InjectedCreationFailureReturnsNull) {
  // The fault affects only the next CreateWindow call, so the second create() succeeds.
  platform::testing::fail_next_window_call(platform::testing::WindowCall::CreateWindow);
  EXPECT_EQ(create(), nullptr);
  EXPECT_NE(create(), nullptr) << "only the next call fails";
}

TEST_F(HeadlessWindows, ShowStatesMoveTheWindowAndReportSizes) {
  HWND window = create(300, 200);
  ShowWindow(window, SW_SHOWNORMAL);
  seen.clear();

  // Maximising sends only WM_SIZE, with a client size of 1920 by 1080, and sets WS_MAXIMIZE in the
  // style.
  ShowWindow(window, SW_MAXIMIZE);
  ASSERT_EQ(seen_messages(), (std::vector<UINT>{WM_SIZE}));
  EXPECT_EQ(seen[0].wparam, static_cast<WPARAM>(SIZE_MAXIMIZED));
  EXPECT_EQ(seen[0].lparam, MAKELPARAM(1920, 1080));
  EXPECT_TRUE(GetWindowLongA(window, GWL_STYLE) & WS_MAXIMIZE);
  WINDOWPLACEMENT placement{};
  ASSERT_TRUE(GetWindowPlacement(window, &placement));
  // GetWindowPlacement fills in the length itself. rcNormalPosition keeps the restored width of
  // 300 while the window is maximised.
  EXPECT_EQ(placement.length, sizeof(WINDOWPLACEMENT));
  EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  EXPECT_EQ(placement.rcNormalPosition.right - placement.rcNormalPosition.left, 300);

  seen.clear();
  // Minimising reports a size of 0 by 0, so the lParam is 0 and the client rectangle is empty.
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_EQ(seen_messages(), (std::vector<UINT>{WM_SIZE}));
  EXPECT_EQ(seen[0].wparam, static_cast<WPARAM>(SIZE_MINIMIZED));
  EXPECT_EQ(seen[0].lparam, 0) << "a minimised window reports 0 x 0";
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 0);

  seen.clear();
  // Showing normally from the minimised state restores 300 by 200 with one WM_SIZE and clears both
  // state bits.
  ShowWindow(window, SW_SHOWNORMAL);
  ASSERT_EQ(seen_messages(), (std::vector<UINT>{WM_SIZE}));
  EXPECT_EQ(seen[0].lparam, MAKELPARAM(300, 200));
  EXPECT_FALSE(GetWindowLongA(window, GWL_STYLE) & (WS_MAXIMIZE | WS_MINIMIZE));
}

TEST_F(HeadlessWindows, PlacementRestoresPositionAndSize) {
  HWND window = create(300, 200);
  ShowWindow(window, SW_SHOWNORMAL);
  WINDOWPLACEMENT placement{};
  ASSERT_TRUE(GetWindowPlacement(window, &placement));
  ShowWindow(window, SW_MAXIMIZE);
  seen.clear();
  // The placement was read in the normal state and is applied while maximised. It brings back the
  // outer rectangle: left 10, right 10 + 300 = 310, bottom 20 + 200 = 220.
  ASSERT_TRUE(SetWindowPlacement(window, &placement));
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.right, 310);
  EXPECT_EQ(rect.bottom, 220);
  ASSERT_EQ(seen_messages(), (std::vector<UINT>{WM_SIZE}));

  WINDOWPLACEMENT unsized = placement;
  // A placement whose length field is 0 is refused.
  unsized.length = 0;
  EXPECT_FALSE(SetWindowPlacement(window, &unsized));
}

TEST_F(HeadlessWindows, StyleStateBitsFollowTheWindow) {
  HWND window = create();
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), WS_OVERLAPPEDWINDOW);
  ShowWindow(window, SW_SHOWNORMAL);
  // ShowWindow adds WS_VISIBLE to the style it was created with.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // SetWindowLongA returns the old style. The WS_MAXIMIZE passed in is dropped on reading back,
  // because only ShowWindow sets that state bit.
  const LONG previous = SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE | WS_MAXIMIZE));
  EXPECT_EQ(static_cast<DWORD>(previous), WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), WS_POPUP | WS_VISIBLE)
      << "the maximised bit comes from ShowWindow only";
  SetWindowLongA(window, GWL_EXSTYLE, static_cast<LONG>(WS_EX_TOPMOST));
  EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE), static_cast<LONG>(WS_EX_TOPMOST));
  int marker = 0;
  // The Ptr variants store and return a full pointer-sized value in GWLP_USERDATA.
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&marker));
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&marker));
  // An unknown index reads as 0 and sets ERROR_INVALID_INDEX.
  EXPECT_EQ(GetWindowLongA(window, 12345), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
}

// 100 moves, a button press and one more move leave only two messages. The single WM_MOUSEMOVE has
// the newest position (120, 7) and still comes first, ahead of the button that was injected before
// the last move.
TEST_F(HeadlessWindows, PointerMotionIsCoalescedToTheNewestPosition) {
  HWND window = create();
  for (int x = 0; x < 100; ++x) platform::testing::inject_message(window, WM_MOUSEMOVE, 0, MAKELPARAM(x, -3));
  platform::testing::inject_message(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(99, -3));
  platform::testing::inject_message(window, WM_MOUSEMOVE, 0, MAKELPARAM(120, 7));
  const std::vector<MSG> taken = drain();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_MOUSEMOVE));
  EXPECT_EQ(GET_X_LPARAM(taken[0].lParam), 120);
  EXPECT_EQ(GET_Y_LPARAM(taken[0].lParam), 7);
  EXPECT_EQ(taken[1].message, static_cast<UINT>(WM_LBUTTONDOWN));
}

TEST_F(HeadlessWindows, TranslateMessageQueuesTheCharacterNext) {
  HWND window = create();
  // The lParam of 1 is a repeat count of 1. The key-up below sets bits 31 and 30, and the system
  // key-down sets bit 29.
  platform::testing::inject_message(window, WM_KEYDOWN, 'A', 1);
  platform::testing::inject_message(window, WM_KEYUP, 'A', static_cast<LPARAM>(0xC0000001u));
  platform::testing::inject_message(window, WM_SYSKEYDOWN, 'A', static_cast<LPARAM>(0x20000001u));
  platform::testing::inject_message(window, WM_KEYDOWN, VK_LEFT, 1);
  std::vector<std::pair<UINT, WPARAM>> order;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    order.emplace_back(message.message, message.wParam);
    // TranslateMessage puts the character at the front of the queue, so the next peek takes it
    // before the key-up that was already waiting. It makes 'a' because no Shift is down, makes
    // WM_SYSCHAR for the Alt key-down, and makes nothing for the key-up or for VK_LEFT.
    TranslateMessage(&message);
  }
  const std::vector<std::pair<UINT, WPARAM>> expected = {
      {WM_KEYDOWN, 'A'},    {WM_CHAR, 'a'},    {WM_KEYUP, 'A'},
      {WM_SYSKEYDOWN, 'A'}, {WM_SYSCHAR, 'a'}, {WM_KEYDOWN, VK_LEFT},
  };
  EXPECT_EQ(order, expected);
}

TEST_F(HeadlessWindows, DefaultProcedureTurnsAltF4IntoCloseAndCloseIntoDestruction) {
  HWND window = create();
  seen.clear();
  platform::testing::inject_message(window, WM_SYSKEYDOWN, VK_F4, static_cast<LPARAM>(0x20000001u));
  // One dispatch is enough. DefWindowProcA turns Alt+F4 into WM_SYSCOMMAND, that into WM_CLOSE,
  // and WM_CLOSE into destroying the window, and each step re-enters the recording procedure.
  for (const MSG& message : drain()) DispatchMessageA(&message);
  EXPECT_EQ(seen_messages(), (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(HeadlessWindows, QuitComesAfterEverythingElse) {
  HWND window = create();
  // The quit is requested before the message is posted, yet it comes out last. PM_NOREMOVE shows
  // the same message that the next PM_REMOVE takes.
  PostQuitMessage(3);
  PostMessageA(window, WM_USER, 1, 2);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_USER));
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_USER));
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  // The quit's wParam carries the exit code given to PostQuitMessage. Dispatching it returns 0,
  // and after it the queue is empty.
  EXPECT_EQ(message.wParam, 3u);
  EXPECT_EQ(DispatchMessageA(&message), 0);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(HeadlessWindows, DestroyedWindowsLeaveNoMessagesBehind) {
  HWND window = create();
  platform::testing::inject_message(window, WM_USER, 0, 0);
  // Destroying the window removes the message injected for it that was still waiting.
  DestroyWindow(window);
  EXPECT_TRUE(drain().empty());
}

TEST_F(HeadlessWindows, SendInputReachesTheActiveWindowWithTheRepeatBit) {
  HWND window = create();
  // Shown so that it becomes the active window, which is where SendInput delivers.
  ShowWindow(window, SW_SHOWNORMAL);
  INPUT inputs[3]{};
  for (INPUT& input : inputs) {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_RIGHT;
  }
  inputs[2].ki.dwFlags = KEYEVENTF_KEYUP;
  // Each record taken before the next comes: a repeat that finds its key's
  // key-down still waiting would join it instead.
  std::vector<MSG> taken;
  for (INPUT& input : inputs) {
    EXPECT_EQ(SendInput(1, &input, sizeof(INPUT)), 1u);
    for (const MSG& message : drain()) taken.push_back(message);
  }
  ASSERT_EQ(taken.size(), 3u);
  const UINT kinds[] = {WM_KEYDOWN, WM_KEYDOWN, WM_KEYUP};
  const bool previous_down[] = {false, true, true};
  for (std::size_t i = 0; i < taken.size(); ++i) {
    EXPECT_EQ(taken[i].hwnd, window);
    EXPECT_EQ(taken[i].message, kinds[i]);
    EXPECT_EQ(taken[i].wParam, static_cast<WPARAM>(VK_RIGHT));
    // Bit 30 is the previous key state: clear for the first press, and set for the second press,
    // which is a repeat, and for the release.
    EXPECT_EQ((static_cast<DWORD>(taken[i].lParam) >> 30) & 1u, previous_down[i] ? 1u : 0u) << "input " << i;
  }
  INPUT mouse{};
  mouse.type = INPUT_MOUSE;
  // Mouse input is refused: no events are inserted and the error is ERROR_NOT_SUPPORTED.
  EXPECT_EQ(SendInput(1, &mouse, sizeof(INPUT)), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

// A key message as taken: what the repeat tests compare.
struct Taken {
  UINT message;
  WPARAM wparam;
  // The low 16 bits of the lParam, the repeat count.
  DWORD count;
  // Bit 30 of the lParam, set when the key was already down.
  bool previous_down;
  // The defaulted comparison lets EXPECT_EQ compare whole vectors of these.
  bool operator==(const Taken&) const = default;
};
// Lets GoogleTest print mismatches, with the message and key in hex and the count in decimal.
std::ostream& operator<<(std::ostream& out, const Taken& t) {
  return out << "{message 0x" << std::hex << t.message << ", key 0x" << t.wparam << std::dec << ", count " << t.count
             << (t.previous_down ? ", was down}" : "}");
}

// A key's auto-repeat joins its key-down while that still waits, as the
// system's repeat count says: a held key never queues more than one message.
TEST_F(HeadlessWindows, AutoRepeatJoinsTheWaitingKeyDownOfItsKey) {
  constexpr LPARAM once = 0x001F0001;    // scan code of S, count 1
  constexpr LPARAM repeat = 0x401F0001;  // previous state down
  // Both bit 31 (released) and bit 30 (was down) are set, with the same scan code and a count of
  // 1.
  constexpr LPARAM release = static_cast<LPARAM>(0xC01F0001u);
  constexpr LPARAM alt_repeat = 0x601F0001;  // with Alt: a system key
  // One injected key or mouse message of a case.
  struct Sent {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    bool take_before = false;  // the thread takes what waits before this one comes
  };
  struct Case {
    const char* what;
    std::vector<Sent> sent;
    std::vector<Taken> taken;
  };
  // Each case lists what is injected and what must come out. Repeats add their counts to the
  // waiting key-down of the same key and message kind. A release in between stops this, another
  // key stops it, and messages of other kinds in between do not. In the last case the count stops
  // at its largest value: 0xFFFE + 3 would be 0x10001, which would wrap to 1 in 16 bits, but
  // 0xFFFF is expected.
  const std::vector<Case> cases = {
      {"repeats join the press that waits",
       {{WM_KEYDOWN, 'S', once}, {WM_KEYDOWN, 'S', repeat}, {WM_KEYDOWN, 'S', repeat}, {WM_KEYDOWN, 'S', repeat}},
       {{WM_KEYDOWN, 'S', 4, false}}},
      {"once the press is taken, repeats gather in one repeat",
       {{WM_KEYDOWN, 'S', once}, {WM_KEYDOWN, 'S', repeat, true}, {WM_KEYDOWN, 'S', repeat}, {WM_KEYUP, 'S', release}},
       {{WM_KEYDOWN, 'S', 1, false}, {WM_KEYDOWN, 'S', 2, true}, {WM_KEYUP, 'S', 1, true}}},
      {"other messages in between leave the key-down waiting",
       {{WM_KEYDOWN, 'S', once}, {WM_LBUTTONDOWN, MK_LBUTTON, 0}, {WM_KEYDOWN, 'S', repeat}},
       {{WM_KEYDOWN, 'S', 2, false}, {WM_LBUTTONDOWN, MK_LBUTTON, 0, false}}},
      {"another key's repeat is its own",
       {{WM_KEYDOWN, 'S', once}, {WM_KEYDOWN, 'W', repeat}},
       {{WM_KEYDOWN, 'S', 1, false}, {WM_KEYDOWN, 'W', 1, true}}},
      {"a key-down before the key's release takes no repeat",
       {{WM_KEYDOWN, 'S', once}, {WM_KEYUP, 'S', release}, {WM_KEYDOWN, 'S', repeat}},
       {{WM_KEYDOWN, 'S', 1, false}, {WM_KEYUP, 'S', 1, true}, {WM_KEYDOWN, 'S', 1, true}}},
      {"a system key's repeat does not join a plain key-down",
       {{WM_KEYDOWN, 'S', once}, {WM_SYSKEYDOWN, 'S', alt_repeat}, {WM_SYSKEYDOWN, 'S', alt_repeat}},
       {{WM_KEYDOWN, 'S', 1, false}, {WM_SYSKEYDOWN, 'S', 2, true}}},
      {"the count stops at its largest value",
       {{WM_KEYDOWN, 'S', static_cast<LPARAM>(0x401FFFFEu)}, {WM_KEYDOWN, 'S', 0x401F0003}},
       {{WM_KEYDOWN, 'S', 0xFFFF, true}}},
  };
  // One window serves every case. Each case ends with take(), so no key-down is left waiting for
  // the next case's repeats to join.
  HWND window = create();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Taken> taken;
    // Decodes the count and the previous-state bit. For key-downs it also checks that joining kept
    // the scan code 0x1F in bits 16–23, and that Alt bit 29 is set only on WM_SYSKEYDOWN.
    const auto take = [&taken] {
      for (const MSG& m : drain()) {
        const auto bits = static_cast<DWORD>(m.lParam);
        taken.push_back({m.message, m.wParam, bits & 0xFFFFu, ((bits >> 30) & 1u) != 0});
        if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
          EXPECT_EQ((bits >> 16) & 0xFFu, 0x1Fu) << "scan code kept";
          EXPECT_EQ((bits >> 29) & 1u, m.message == WM_SYSKEYDOWN ? 1u : 0u) << "Alt bit kept";
        }
      }
    };
    for (const Sent& sent : c.sent) {
      // Taking what waits first means the following repeat finds no key-down to join and must
      // start a message of its own.
      if (sent.take_before) take();
      ASSERT_TRUE(platform::testing::inject_message(window, sent.message, sent.wparam, sent.lparam));
    }
    take();
    EXPECT_EQ(taken, c.taken);
  }
}

// A thread whose frames are slower than the keyboard repeats takes one
// message a frame: the held key's repeats wait as one key-down, so its
// release and a click made right after it are handled a few frames later,
// however long the key was held.
TEST_F(HeadlessWindows, AHeldKeysRepeatsDoNotPileUpBehindSlowFrames) {
  HWND window = create();
  ShowWindow(window, SW_SHOWNORMAL);
  // Sends one press or release of 'S' through SendInput and returns how many events it inserted.
  const auto key = [](bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = 'S';
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return SendInput(1, &input, sizeof(INPUT));
  };
  constexpr int kRepeatsPerFrame = 5;
  // Held over an even and an odd number of frames: the release finds the
  // last repeat's character taken or still waiting.
  for (const int frames : {40, 41}) {
    SCOPED_TRACE(std::to_string(frames) + " frames held");
    DWORD key_downs = 0;
    // One frame: at most one message taken, its character queued next.
    const auto frame = [&key_downs]() -> UINT {
      MSG message;
      if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return 0;
      TranslateMessage(&message);
      // Adds up the repeat counts of the key-downs taken, so every joined repeat is counted, not
      // just the messages.
      if (message.message == WM_KEYDOWN) key_downs += static_cast<DWORD>(message.lParam) & 0xFFFFu;
      return message.message;
    };
    // The first press, before any frame runs.
    ASSERT_EQ(key(false), 1u);
    for (int i = 0; i < frames; ++i) {
      frame();
      // Five repeats arrive after every frame. A frame takes either a key-down or the character
      // that TranslateMessage queued for it, so the repeats keep joining one waiting key-down
      // instead of adding a message each.
      for (int r = 0; r < kRepeatsPerFrame; ++r) ASSERT_EQ(key(false), 1u);
    }
    ASSERT_EQ(key(true), 1u);
    // The click is injected directly because SendInput refuses mouse input.
    ASSERT_TRUE(platform::testing::inject_message(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)));
    ASSERT_TRUE(platform::testing::inject_message(window, WM_LBUTTONUP, 0, MAKELPARAM(5, 5)));

    std::vector<UINT> after_release;
    // Ten frames are more than the at most three messages before the release, the release itself
    // and the two click messages; empty frames return 0 and are not recorded.
    for (int i = 0; i < 10; ++i) {
      if (const UINT taken = frame()) after_release.push_back(taken);
    }
    const auto release = std::find(after_release.begin(), after_release.end(), static_cast<UINT>(WM_KEYUP));
    ASSERT_NE(release, after_release.end()) << "the release was not handled";
    // Before it at most: a character still waiting, the key-down that
    // gathered the last repeats, and its character.
    EXPECT_LE(release - after_release.begin(), 3) << "repeats piled up behind the frames";
    EXPECT_EQ(std::vector<UINT>(release + 1, after_release.end()), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}))
        << "the click comes in the two frames after the release";
    // With 40 frames this is 1 + 40 × 5 = 201, so no repeat was lost or counted twice through
    // joining.
    EXPECT_EQ(key_downs, static_cast<DWORD>(1 + frames * kRepeatsPerFrame)) << "every key-down counted once";
  }
}

TEST_F(HeadlessWindows, TitlesAreKeptAsUtf8) {
  HWND window = create();
  ASSERT_TRUE(SetWindowTextA(window, "Präsentation – K5"));
  char title[64];
  // The length returned is in bytes of UTF-8, so the two non-ASCII characters count as more than
  // one each.
  EXPECT_EQ(GetWindowTextA(window, title, sizeof(title)), static_cast<int>(std::string("Präsentation – K5").size()));
  EXPECT_STREQ(title, "Präsentation – K5");
  // With room for 4 bytes, 3 bytes and the terminator are copied, so the two-byte 'ä' is cut after
  // its first byte.
  EXPECT_EQ(GetWindowTextA(window, title, 4), 3);
  EXPECT_STREQ(title, "Pr\xC3") << "cut by bytes, as the system does";
}

// Windows belong to the thread that made them: its queue alone sees their
// messages, and only it may destroy them.
TEST_F(HeadlessWindows, EachThreadSeesOnlyItsOwnWindowsMessages) {
  // The promises put the steps in order: the worker makes its window, the main thread tries it,
  // then the worker pumps its queue and reports what it found.
  std::promise<HWND> made;
  std::promise<void> injected;
  std::promise<std::vector<UINT>> received;
  std::thread owner([&] {
    // Made on the worker thread, not through create(), so TearDown never touches it.
    HWND window =
        CreateWindowExA(0, class_name, "Worker", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    made.set_value(window);
    injected.get_future().wait();
    std::vector<UINT> messages;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) messages.push_back(message.message);
    received.set_value(messages);
  });
  auto made_future = made.get_future();
  ASSERT_EQ(made_future.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "worker made no window";
  HWND window = made_future.get();
  ASSERT_NE(window, nullptr);
  // Posted from the main thread, yet it goes to the owner's queue, so draining here must find
  // nothing.
  PostMessageA(window, WM_USER + 7, 0, 0);
  EXPECT_TRUE(drain().empty()) << "another thread's window message reached this thread";
  // Another thread may not destroy the window: ERROR_ACCESS_DENIED.
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Sending to a window of another thread is not delivered: it returns 0 with
  // ERROR_INVALID_THREAD_ID.
  EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  // Lets the worker pump only after the post and the failed calls are done.
  injected.set_value();
  auto received_future = received.get_future();
  ASSERT_EQ(received_future.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "worker never pumped";
  // The owner took exactly the one posted message.
  EXPECT_EQ(received_future.get(), (std::vector<UINT>{WM_USER + 7}));
  owner.join();
  // The worker never destroys its window; it is gone only because its thread ended.
  EXPECT_FALSE(IsWindow(window)) << "a thread's windows end with it";
}

}  // namespace
