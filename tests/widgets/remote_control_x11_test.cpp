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

#include "editor_fixture.hpp"
#include "platform/testing.hpp"
#include "platform/win32.hpp"
#include "platform/x11_test_peer.hpp"
#include "remote/test_server.hpp"
#include "support/log_capture.hpp"
#include "widgets/camera_move/camera_move_widget.hpp"
#include "widgets/camera_move/remote_control.hpp"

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

// A window of ours on the X server with the keyboard focus, keeping the key
// messages it receives.
class KeyWindow {
 public:
  // False (with the reason) when there is no X server to test on.
  bool open(std::string& why) {
    if (std::getenv("DISPLAY") == nullptr) return why = "no DISPLAY", false;
    if (!platform::testing::use_display_backend(platform::testing::DisplayBackendKind::X11))
      return why = "X server unreachable", false;
    peer_ = corvan::testing::open_test_display();
    if (peer_ == nullptr) return why = "no second connection to the X server", false;
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = plain_proc;
    window_class.lpszClassName = "Remote Keys Window";
    RegisterClassA(&window_class);
    window_ = CreateWindowExA(0, "Remote Keys Window", "Slides", WS_OVERLAPPEDWINDOW, 40, 40, 320, 240, nullptr,
                              nullptr, nullptr, nullptr);
    if (window_ == nullptr) return why = "no window", false;
    ShowWindow(window_, SW_SHOWNORMAL);
    // No window manager gives the window the focus: the test does, as a user would.
    XSetInputFocus(peer_, platform::testing::native_window_id(window_), RevertToParent, CurrentTime);
    XSync(peer_, False);
    return true;
  }
  ~KeyWindow() {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    UnregisterClassA("Remote Keys Window", nullptr);
    if (peer_) XCloseDisplay(peer_);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // Takes the window messages that arrived.
  void pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_KEYDOWN || message.message == WM_KEYUP) keys.push_back(message);
    }
  }
  // Key-down then key-up of the left arrow, then the same of the right arrow.
  void expect_left_then_right() const {
    ASSERT_EQ(keys.size(), 4u);
    const std::pair<UINT, WPARAM> expected[] = {
        {WM_KEYDOWN, VK_LEFT}, {WM_KEYUP, VK_LEFT}, {WM_KEYDOWN, VK_RIGHT}, {WM_KEYUP, VK_RIGHT}};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(keys[i].hwnd, window_) << i;
      EXPECT_EQ(keys[i].message, expected[i].first) << i;
      EXPECT_EQ(keys[i].wParam, expected[i].second) << i;
    }
  }

  std::vector<MSG> keys;

 private:
  Display* peer_ = nullptr;
  HWND window_ = nullptr;
};

// Runs `frame` until `done` or 10 s passed.
bool run_until(const std::function<void()>& frame, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    frame();
    if (done()) return true;
    std::this_thread::yield();
  }
  return false;
}

class RemoteKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!window_.open(why)) GTEST_SKIP() << why;
  }
  KeyWindow window_;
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
  ASSERT_TRUE(run_until(
      [&] {
        remote.execute_commands(target);
        window_.pump();
      },
      [&] { return window_.keys.size() >= 4 && !target.directions.empty(); }))
      << window_.keys.size() << " key messages";
  EXPECT_EQ(target.slides, std::vector<std::size_t>{1});
  EXPECT_EQ(target.directions, std::vector<int>{slow_front});
  window_.expect_left_then_right();
  remote.disconnect();
  EXPECT_FALSE(remote.connected());
}

// The whole way: the presenter connects in the widget, the phone's commands
// arrive from the service, the camera slides and the window gets the keys.
class CameraWidgetRemote : public test::EditorFixture {
 protected:
  void SetUp() override {
    std::string why;
    if (!window_.open(why)) GTEST_SKIP() << why;
  }
  KeyWindow window_;
};

TEST_F(CameraWidgetRemote, PhoneCommandsSlideTheCameraAndPressKeys) {
  auto camera = add_object("Stage Camera");
  auto& transform = *camera->get_component<engine::TranslationComponent>();
  auto widget = make_widget<CameraMove2Widget>("Camera Move Widget");
  const auto draw = drawing(*widget);
  widget->select_camera(camera);
  widget->position_name().assign("Stage");
  widget->add_current_point();
  transform.translate = {0, 0, 5};
  widget->position_name().assign("Desk");
  widget->add_current_point();
  widget->set_slide_duration(150000);

  TestServer server({}, {Reply{200, "stored"}, Reply{200, R"({"index": 0, "command": "jump_"})"},
                         Reply{200, R"({"index": 2, "command": "jump_"})"},
                         Reply{200, R"({"index": 7, "command": "slow_Next"})"}, Reply{200, "null"}});
  widget->remote() = RemoteControl(local_service(server));
  widget->user_name().assign("presenter");
  ui.settle(draw);
  ASSERT_TRUE(ui.click("Connect Mobile", draw));
  ASSERT_TRUE(widget->remote().connected());
  ASSERT_TRUE(server.wait_for_requests(1, 10s));
  EXPECT_NE(server.requests()[0].find(R"("cam_positions":["Prev","Next","Stage","Desk"])"), std::string::npos);
  EXPECT_NE(server.requests()[0].find(R"("username":"presenter")"), std::string::npos);

  ASSERT_TRUE(run_until(
      [&] {
        ui.frame(draw);
        window_.pump();
      },
      [&] { return window_.keys.size() >= 4 && widget->slide() == nullptr && transform.translate.z == 0.0f; }))
      << window_.keys.size() << " key messages, camera at z " << transform.translate.z;
  window_.expect_left_then_right();
  EXPECT_EQ(widget->last_jumped(), -1) << "a remote jump does not highlight a row";

  ASSERT_TRUE(ui.click("Disconnect Mobile Remote", draw));
  EXPECT_FALSE(widget->remote().connected());
  ui.settle(draw);
  EXPECT_TRUE(ui.drawn("Connect Mobile"));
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
