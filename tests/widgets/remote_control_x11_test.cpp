// Commands from a local remote-control service become camera slides, slow
// moves and arrow-key presses that a window on the X server receives: each
// press a key-down followed by a key-up.

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros would break its headers.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/testing.hpp"
#include "platform/win32.hpp"
#include "platform/x11_test_peer.hpp"
#include "remote/test_server.hpp"
#include "support/log_capture.hpp"
#include "widgets/remote_control.hpp"

namespace corvan::k5 {
namespace {

using namespace std::chrono_literals;
using corvan::testing::Reply;
using corvan::testing::TestServer;

RemoteControl::ClientFactory local_service(const TestServer& server) {
  return [&server](std::string_view user, std::int64_t) {
    pres_client::ServiceEndpoint endpoint;
    endpoint.host = "localhost";
    endpoint.port = server.port();
    endpoint.options.ca_file = corvan::testing::data_file("ca.pem");
    endpoint.options.step_timeout = 2s;
    // A quick poll period keeps the test short; the widget polls every 200 ms.
    return pres_client::create_present_client(user, 20, endpoint);
  };
}

std::vector<CameraPosition> positions_named(std::initializer_list<const char*> names) {
  std::vector<CameraPosition> positions;
  for (const char* name : names) positions.push_back({{}, name});
  return positions;
}

class KeyPressingTarget : public IRemoteTarget {
 public:
  void press_arrow(bool right) override { press_arrow_key(right); }
  std::size_t position_count() const override { return 2; }
  void slide_to_position(std::size_t index) override { slides.push_back(index); }
  void set_direction(int direction) override { directions.push_back(direction); }

  std::vector<std::size_t> slides;
  std::vector<int> directions;
};

LRESULT CALLBACK plain_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

class RemoteKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY";
    if (!platform::testing::use_display_backend(platform::testing::DisplayBackendKind::X11))
      GTEST_SKIP() << "X server unreachable";
    peer_ = corvan::testing::open_test_display();
    ASSERT_NE(peer_, nullptr);
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = plain_proc;
    window_class.lpszClassName = "Remote Keys Window";
    RegisterClassA(&window_class);
    window_ = CreateWindowExA(0, "Remote Keys Window", "Slides", WS_OVERLAPPEDWINDOW, 40, 40, 320, 240, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    ShowWindow(window_, SW_SHOWNORMAL);
    // No window manager gives the window the focus: the test does, as a user would.
    XSetInputFocus(peer_, platform::testing::native_window_id(window_), RevertToParent, CurrentTime);
    XSync(peer_, False);
  }
  void TearDown() override {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    UnregisterClassA("Remote Keys Window", nullptr);
    if (peer_) XCloseDisplay(peer_);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  // Runs frames (commands, then window messages) until `done` or 10 s passed.
  bool run_frames(RemoteControl& remote, IRemoteTarget& target, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      remote.execute_commands(target);
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_KEYDOWN || message.message == WM_KEYUP) keys_.push_back(message);
      }
      if (done()) return true;
      std::this_thread::yield();
    }
    return false;
  }

  Display* peer_ = nullptr;
  HWND window_ = nullptr;
  std::vector<MSG> keys_;
};

TEST_F(RemoteKeys, CommandsBecomeSlidesSlowMovesAndKeyPresses) {
  TestServer server(
      {}, {Reply{200, "stored"}, Reply{200, R"({"index": 0, "command": "jump_"})"},
           Reply{200, R"({"index": 3, "command": "jump_to_desk"})"}, Reply{200, R"({"index": 9, "command": "jump_"})"},
           Reply{200, R"({"index": 4, "command": "slow_Next"})"},
           Reply{200, R"({"index": 0, "command": "slow_Front"})"}, Reply{200, "null"}});
  RemoteControl remote(local_service(server));
  remote.connect("presenter", positions_named({"Stage", "Desk"}));
  ASSERT_TRUE(remote.connected());
  ASSERT_TRUE(server.wait_for_requests(1, 10s));
  EXPECT_NE(server.requests()[0].find(R"("cam_positions":["Prev","Next","Stage","Desk"])"), std::string::npos);

  KeyPressingTarget target;
  ASSERT_TRUE(run_frames(remote, target, [&] { return keys_.size() >= 4 && !target.directions.empty(); }))
      << keys_.size() << " key messages";
  EXPECT_EQ(target.slides, std::vector<std::size_t>{1});
  EXPECT_EQ(target.directions, std::vector<int>{slow_front});
  ASSERT_EQ(keys_.size(), 4u);
  const std::pair<UINT, WPARAM> expected[] = {
      {WM_KEYDOWN, VK_LEFT}, {WM_KEYUP, VK_LEFT}, {WM_KEYDOWN, VK_RIGHT}, {WM_KEYUP, VK_RIGHT}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(keys_[i].hwnd, window_) << i;
    EXPECT_EQ(keys_[i].message, expected[i].first) << i;
    EXPECT_EQ(keys_[i].wParam, expected[i].second) << i;
  }
  remote.disconnect();
  EXPECT_FALSE(remote.connected());
}

TEST(RemoteConnection, FailuresLeaveTheWidgetDisconnected) {
  auto log = test::install_capturing_app_logger();
  TestServer server({}, {Reply{200, "stored"}});
  RemoteControl remote(local_service(server));
  remote.connect("", positions_named({}));
  EXPECT_FALSE(remote.connected());
  EXPECT_EQ(log->count("No AUthentication User", spdlog::level::info), 1u);
  EXPECT_EQ(server.requests().size(), 0u);

  RemoteControl unreachable([](std::string_view user, std::int64_t) {
    pres_client::ServiceEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = corvan::testing::closed_port();
    endpoint.options.step_timeout = 1s;
    return pres_client::create_present_client(user, 20, endpoint);
  });
  unreachable.connect("presenter", {});
  EXPECT_FALSE(unreachable.connected());
  EXPECT_EQ(log->count("Error Connecting Pres Client", spdlog::level::err), 1u);

  // The labels cannot be sent: the client is dropped without a message.
  RemoteControl refusing([](std::string_view, std::int64_t) -> std::unique_ptr<pres_client::IPresentClient> {
    class Refusing final : public pres_client::IPresentClient {
      void sync_lists(const std::list<std::string>&, const std::list<std::string>&) override {
        throw std::runtime_error("refused");
      }
      void reserved_c() override {}
      std::deque<pres_client::RemoteCommand> take_commands() override { return {}; }
    };
    return std::make_unique<Refusing>();
  });
  log->clear();
  refusing.connect("presenter", {});
  EXPECT_FALSE(refusing.connected());
  EXPECT_TRUE(log->lines().empty());
}

}  // namespace
}  // namespace corvan::k5
