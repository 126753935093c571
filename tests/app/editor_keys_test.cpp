// The editor's keyboard as a presenter meets it: keys come to the main window
// as the X server sends them (a held key as a run of presses, the server's
// auto-repeat, then one release), each frame handles one message, and what
// the keys do is read back from the camera that the Screen Display flies and
// from the gizmo's mode.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "backend/device/surface_context.hpp"
#include "backend/scene/screen.hpp"
#include "engine/components/translation_component.hpp"
#include "platform/testing_window.hpp"
#include "platform/win32_window.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"
#include "ui/context/im_context_base.hpp"
#include "ui/services/app_service.hpp"
#include "ui/services/tasks.hpp"
#include "ui/widgets/layout_manager.hpp"
#include "widgets/screen_display/screen_display.hpp"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
// clang-format off
#include "x11_skip.hpp"
#include "x11_test_peer.hpp"
#include <X11/keysym.h>
// clang-format on

namespace corvan::k5 {
namespace {

using namespace std::chrono_literals;

class EditorKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = corvan::testing::x11_unavailable()) GTEST_SKIP() << *why;
    peer_ = corvan::testing::open_test_display();
    ASSERT_NE(peer_, nullptr);
    log_ = test::install_capturing_app_logger();
    app_ = std::make_unique<App>();
    // The first frames make the main window and lay out the widgets.
    for (int i = 0; i < 4; ++i) frame();
    native_ = platform::testing::native_window_id(window());
    ASSERT_NE(native_, 0u);
    auto widget = std::dynamic_pointer_cast<ScreenDisplay>(host().layout().find_widget("Screen Display"));
    ASSERT_NE(widget, nullptr);
    camera_ = widget->camera_object();
    ASSERT_NE(camera_, nullptr) << "the Screen Display flies a camera";
  }
  void TearDown() override {
    camera_.reset();
    app_.reset();
    if (peer_) XCloseDisplay(peer_);
  }

  void frame() { app_->controller().engine_controller().run_frame(); }
  ImContextBase& host() { return app_->controller().ui_context().host(); }
  ui::ISelectionTasks& selection() { return host().popups().app_service()->action_tasks().selection(); }
  HWND window() {
    auto* surface = dynamic_cast<backend::SurfaceContext*>(app_->main_window().screen->surface());
    return surface ? surface->native_handle() : nullptr;
  }
  glm::vec3 camera_position() { return camera_->get_component<engine::TranslationComponent>()->translate; }

  // Events as the X server delivers them to the editor's window.
  void send(XEvent event) {
    event.xany.window = native_;
    XSendEvent(peer_, native_, False, 0, &event);
    XSync(peer_, False);
  }
  void key(KeySym symbol, bool press, unsigned state = 0) {
    XEvent event{};
    event.xkey.type = press ? KeyPress : KeyRelease;
    event.xkey.display = peer_;
    event.xkey.root = DefaultRootWindow(peer_);
    event.xkey.state = state;
    event.xkey.keycode = XKeysymToKeycode(peer_, symbol);
    event.xkey.same_screen = True;
    send(event);
  }
  void pointer(int type, ImVec2 at, unsigned button = 0) {
    XEvent event{};
    event.type = type;
    if (type == MotionNotify) {
      event.xmotion.root = DefaultRootWindow(peer_);
      event.xmotion.x = static_cast<int>(at.x);
      event.xmotion.y = static_cast<int>(at.y);
      event.xmotion.same_screen = True;
    } else {
      event.xbutton.root = DefaultRootWindow(peer_);
      event.xbutton.x = static_cast<int>(at.x);
      event.xbutton.y = static_cast<int>(at.y);
      event.xbutton.button = button;
      event.xbutton.same_screen = True;
    }
    send(event);
  }
  void click(ImVec2 at) {
    pointer(MotionNotify, at);
    pointer(ButtonPress, at, Button1);
    pointer(ButtonRelease, at, Button1);
  }
  // Whether a message of that kind waits in the window's queue, looked for
  // until it comes (X events reach the queue when a frame asks for messages).
  bool queued(UINT message) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    MSG waiting;
    while (!PeekMessageA(&waiting, nullptr, message, message, PM_NOREMOVE)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
  // The middle of a widget's title bar; a click there gives it the focus.
  static std::optional<ImVec2> title_of(const char* name) {
    ImGuiWindow* widget = ImGui::FindWindowByName(name);
    if (widget == nullptr) return std::nullopt;
    return ImVec2(widget->Pos.x + widget->Size.x / 2, widget->Pos.y + widget->TitleBarHeight() / 2);
  }
  // Clicks a widget's title bar and lets the frames handle the click.
  void focus(const char* name) {
    const std::optional<ImVec2> title = title_of(name);
    ASSERT_TRUE(title.has_value()) << name;
    click(*title);
    ASSERT_TRUE(queued(WM_LBUTTONUP));
    for (int i = 0; i < 6; ++i) frame();
    ImGuiWindow* focused = ImGui::GetCurrentContext()->NavWindow;
    ASSERT_NE(focused, nullptr);
    ASSERT_STREQ(focused->Name, name) << "the click gave the widget the focus";
  }
  static bool file_menu_open() {
    ImGuiWindow* menu = ImGui::FindWindowByName("##Menu_00");
    return menu != nullptr && menu->Active;
  }

  Display* peer_ = nullptr;
  ::Window native_ = 0;
  test::WorkingFolder working_folder_;
  std::shared_ptr<test::CapturingSink> log_;
  std::unique_ptr<App> app_;
  std::shared_ptr<engine::IGameObject> camera_;
};

// Hold S with the Screen Display focused while frames are slower than the
// key's repeats, then let go and click File at once: the camera stops and
// the menu opens a few frames later, however long the key was held.
TEST_F(EditorKeys, AHeldKeyStopsActingSoonAfterItsRelease) {
  focus("Screen Display");
  ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
  ASSERT_NE(bar, nullptr);
  const ImVec2 file_menu(bar->Pos.x + ImGui::GetStyle().ItemSpacing.x * 1.5f + ImGui::CalcTextSize("File").x / 2,
                         bar->Pos.y + bar->Size.y / 2);
  ASSERT_FALSE(file_menu_open());

  const glm::vec3 start = camera_position();
  // Four repeats come during each frame, as from a slow frame at the
  // server's 25 repeats a second.
  constexpr int kFrames = 40, kRepeatsPerFrame = 4;
  key(XK_s, true);
  for (int i = 0; i < kFrames; ++i) {
    frame();
    for (int r = 0; r < kRepeatsPerFrame; ++r) key(XK_s, true);
  }
  EXPECT_LT(camera_position().z, start.z) << "S moves the camera back";

  key(XK_s, false);
  click(file_menu);
  ASSERT_TRUE(queued(WM_LBUTTONUP)) << "the click never reached the window";
  constexpr int kWatched = 30;
  std::optional<int> last_move, menu_opened;
  for (int i = 1; i <= kWatched && !menu_opened; ++i) {
    const glm::vec3 before = camera_position();
    frame();
    if (camera_position() != before) last_move = i;
    if (file_menu_open()) menu_opened = i;
  }
  // What may still wait before the release: the character of a repeat just
  // taken, the key-down that gathered the last repeats, and its character.
  ASSERT_TRUE(menu_opened.has_value()) << "the File menu did not open within " << kWatched
                                       << " frames; the camera moved in frame " << last_move.value_or(0);
  EXPECT_LE(last_move.value_or(0), 3) << "the camera went on moving after the release";
  // Then the pointer's move and the button's press.
  EXPECT_LE(*menu_opened, 6) << "the click waited behind the held key";
  EXPECT_GT(*menu_opened, last_move.value_or(0)) << "the click comes after the release";
}

// With another widget focused, holding Left Control gives the keyboard to the
// Screen Display: a flight key moves the camera and T switches the gizmo.
// Without it, or with Right Control, the keys stay with the focused widget.
TEST_F(EditorKeys, LeftControlGivesTheKeyboardToTheScreenDisplay) {
  struct Case {
    const char* what;
    std::optional<KeySym> held;
    bool acts;
  };
  const std::vector<Case> cases = {
      {"no modifier", std::nullopt, false},
      {"Left Control", XK_Control_L, true},
      {"Right Control", XK_Control_R, false},
  };
  focus("Camera Move Widget");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(selection().is_move_mode());
    const unsigned state = c.held ? ControlMask : 0;
    const glm::vec3 start = camera_position();
    const std::size_t rotates = log_->count("Enable Rotate");
    if (c.held) key(*c.held, true);
    key(XK_w, true, state);
    for (int i = 0; i < 8; ++i) frame();
    key(XK_w, false, state);
    for (int i = 0; i < 4; ++i) frame();
    const glm::vec3 moved = camera_position();
    // T pressed and let go; how often it switches while held depends on the
    // time the frames take (the UI's own key repeat), so only the first
    // switch is looked at.
    key(XK_t, true, state);
    key(XK_t, false, state);
    if (c.held) key(*c.held, false, state);
    for (int i = 0; i < 6; ++i) frame();

    ImGuiWindow* focused = ImGui::GetCurrentContext()->NavWindow;
    ASSERT_NE(focused, nullptr);
    EXPECT_STREQ(focused->Name, "Camera Move Widget") << "the focus stayed where it was";
    if (c.acts) {
      EXPECT_GT(moved.z, start.z) << "W flies the camera forward";
      EXPECT_FALSE(selection().is_move_mode()) << "T switched the gizmo";
      EXPECT_EQ(log_->count("Enable Rotate"), rotates + 1) << "from move to rotate";
    } else {
      EXPECT_EQ(moved, start) << "W moved the camera";
      EXPECT_TRUE(selection().is_move_mode()) << "T switched the gizmo";
      EXPECT_EQ(log_->count("Enable Rotate"), rotates);
    }
    selection().set_move_mode();
    camera_->get_component<engine::TranslationComponent>()->translate = start;
    frame();
  }
}

}  // namespace
}  // namespace corvan::k5
