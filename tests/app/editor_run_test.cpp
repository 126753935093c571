// The whole editor in one process, as a user meets it: a fresh working folder
// and home, the real logs, the default scene on screen, clicks through the
// main window's own message procedure, the full-screen layout, a project saved
// and opened again, and the close question answered with the mouse.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/app.hpp"
#include "app/log_setup.hpp"
#include "backend/device/surface_context.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/scene/material.hpp"
#include "backend/scene/render_backend.hpp"
#include "backend/scene/screen.hpp"
#include "engine/components/custom_component.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/light_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/scene/backend_slot.hpp"
#include "foundation/paths.hpp"
#include "platform/testing_d3d.hpp"
#include "platform/testing_window.hpp"
#include "platform/win32_window.hpp"
#include "support/scoped_variable.hpp"
#include "support/temp_folder.hpp"
#include "ui/context/im_context_base.hpp"
#include "ui/menus/standard_menus.hpp"
#include "ui/services/app_service.hpp"
#include "ui/services/tasks.hpp"
#include "ui/widgets/layout_manager.hpp"
#include "widgets/plugin_host/flt_loader.hpp"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace corvan::k5 {
namespace {

namespace fs = std::filesystem;

// A fresh working folder and home for one start of the program.
class FreshFolders {
 public:
  FreshFolders() : home_("HOME", (folder_ / "home").string()) {
    fs::create_directories(folder_ / "home");
    fs::create_directories(folder_ / "work");
    previous_ = fs::current_path();
    fs::current_path(folder_ / "work");
  }
  ~FreshFolders() { fs::current_path(previous_); }
  fs::path work() const { return folder_ / "work"; }
  fs::path home() const { return folder_ / "home"; }

 private:
  test::TempFolder folder_;
  test::ScopedVariable home_;
  fs::path previous_;
};

std::string read_log(const fs::path& home) {
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::string text;
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (entry.path().filename() == ".k5editor.log") {
      std::ifstream in(entry.path());
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  return text;
}

// The place of each text in the log, or npos; the texts must appear in order.
bool in_order(const std::string& log, const std::vector<std::string>& texts, std::string* missing) {
  std::size_t from = 0;
  for (const auto& text : texts) {
    const auto at = log.find(text, from);
    if (at == std::string::npos) {
      *missing = text;
      return false;
    }
    from = at + text.size();
  }
  return true;
}

class EditorRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folders = new FreshFolders();
    setup_logs();
    app = new App();
    for (int i = 0; i < 3; ++i) frame();
  }
  static void TearDownTestSuite() {
    delete app;
    app = nullptr;
    delete folders;
    folders = nullptr;
  }

  static void frame() { app->controller().engine_controller().run_frame(); }
  static AppBackend& backend() { return app->controller().backend(); }
  static ImContextBase& host() { return app->controller().ui_context().host(); }
  static IAppService& service() { return *host().popups().app_service(); }

  static HWND window() {
    auto* surface = dynamic_cast<backend::SurfaceContext*>(app->main_window().screen->surface());
    return surface ? surface->native_handle() : nullptr;
  }
  static void send(UINT message, int x, int y) { SendMessageW(window(), message, 0, MAKELPARAM(x, y)); }
  // A left click at a point of the main window's client area, over frames as
  // a user's would be: move, press, release.
  static void click(ImVec2 point) {
    const int x = static_cast<int>(point.x), y = static_cast<int>(point.y);
    send(WM_MOUSEMOVE, x, y);
    frame();
    send(WM_LBUTTONDOWN, x, y);
    frame();
    send(WM_LBUTTONUP, x, y);
    frame();
    frame();
  }

  // The window screen (what the main camera sees) read back.
  static utils::Image<> window_screen() {
    auto screen = backend().default_objects().screen->get_component<engine::ScreenComponent>();
    auto texture = screen->get_texture();
    EXPECT_NE(texture, nullptr);
    if (!texture) return {};
    auto images =
        engine::get_backend()->device()->create_immediate_context()->read_texture(backend::ImageView{texture.get(), 0});
    return images.empty() ? utils::Image<>{} : std::move(*images.front());
  }

  // The pop-up window whose name begins with `title`, once it has been laid out.
  static ImGuiWindow* popup_window(const std::string& title) {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
      if (window->Active && std::string_view(window->Name).substr(0, title.size()) == title) return window;
    }
    return nullptr;
  }
  // The centre of the notification's two buttons ("Yes", then "No" ten pixels
  // to its right), below the message line.
  static std::pair<ImVec2, ImVec2> notification_buttons(ImGuiWindow* box, const char* yes, const char* no) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 start = box->DC.CursorStartPos;
    const float top = start.y + ImGui::GetTextLineHeight() + style.ItemSpacing.y;
    const ImVec2 yes_size(ImGui::CalcTextSize(yes).x + style.FramePadding.x * 2,
                          ImGui::GetFontSize() + style.FramePadding.y * 2);
    const ImVec2 no_size(ImGui::CalcTextSize(no).x + style.FramePadding.x * 2, yes_size.y);
    const ImVec2 yes_centre(start.x + yes_size.x / 2, top + yes_size.y / 2);
    const ImVec2 no_centre(start.x + yes_size.x + 10.0f + no_size.x / 2, top + no_size.y / 2);
    return {yes_centre, no_centre};
  }

  static FreshFolders* folders;
  static App* app;
};

FreshFolders* EditorRun::folders = nullptr;
App* EditorRun::app = nullptr;

std::size_t count_named(AppBackend& backend, const std::string& name) {
  return static_cast<std::size_t>(std::count_if(backend.scene->roots.begin(), backend.scene->roots.end(),
                                                [&](const auto& object) { return object->get_name() == name; }));
}

TEST_F(EditorRun, StartsWithItsSceneWidgetsAndPluginsAndLogsInOrder) {
  std::vector<std::string> roots;
  for (const auto& object : backend().scene->roots) roots.push_back(object->get_name());
  EXPECT_EQ(roots, (std::vector<std::string>{"Main Camera", "Window Screen", "Editor Pipe", "Cube", "Spot Light"}));

  std::vector<std::string> widgets;
  for (const auto& widget : host().layout().widgets()) widgets.push_back(widget->name());
  EXPECT_EQ(widgets, (std::vector<std::string>{"Screen Display", "Camera Move Widget", "Video Player"}));
  EXPECT_EQ(host().plugin_loader().filter_plugins().size(), 3u);

  std::string missing;
  const std::string log = read_log(folders->home());
  EXPECT_TRUE(in_order(log,
                       {"Logs Setup Done", "Choosen Adapter", "Plugins Path", "Load Font", "Added Plugin",
                        "Load Widgets Done", "Editor Objects Add", "Window Created K5 Editor", "Add Input callbacks"},
                       &missing))
      << "missing or out of order: " << missing;
  // The working folder gets the font images and nothing else before a layout is saved.
  EXPECT_TRUE(fs::exists(folders->work() / "Font_img.png"));
  EXPECT_FALSE(fs::exists(folders->work() / "Init_Settings.ini"));
}

TEST_F(EditorRun, TheCubeAndTheWidgetsAreOnScreen) {
  // The screen display sets the main camera's size when it is first drawn;
  // the pictures compared are both of the settled view.
  for (int i = 0; i < 10; ++i) frame();
  const utils::Image<> with_cube = window_screen();
  auto cube = app->controller().engine_controller().scene.find_object("Cube");
  auto graphics = cube->get_component<engine::GraphicsComponent>();
  graphics->visible = false;
  for (int i = 0; i < 4; ++i) frame();
  const utils::Image<> without_cube = window_screen();
  graphics->visible = true;
  frame();
  ASSERT_EQ(with_cube.meta, without_cube.meta);
  // The cube covers a patch about the middle of the main camera's picture.
  std::uint64_t changed = 0, sum_x = 0, sum_y = 0;
  const std::uint64_t width = with_cube.meta.size.width, height = with_cube.meta.size.height;
  const std::uint64_t bytes = with_cube.meta.format.bytes_per_block;
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      const std::uint8_t* a = with_cube.data.data() + y * with_cube.meta.row_step + x * bytes;
      const std::uint8_t* b = without_cube.data.data() + y * without_cube.meta.row_step + x * bytes;
      int difference = 0;
      for (std::uint64_t c = 0; c < bytes; ++c) difference += std::abs(int(a[c]) - int(b[c]));
      if (difference > 24) {
        ++changed;
        sum_x += x;
        sum_y += y;
      }
    }
  }
  ASSERT_GT(changed, 500u);
  const double centre_x = double(sum_x) / double(changed), centre_y = double(sum_y) / double(changed);
  EXPECT_NEAR(centre_x / double(width), 0.5, 0.1);
  EXPECT_NEAR(centre_y / double(height), 0.5, 0.2);

  // The widgets are open and the screen display holds the largest share of the window.
  ImGuiWindow* display = ImGui::FindWindowByName("Screen Display");
  ASSERT_NE(display, nullptr);
  EXPECT_TRUE(display->Active);
  EXPECT_GT(display->Size.x * display->Size.y, 800.0f * 600.0f / 4.0f);
  for (const char* name : {"Camera Move Widget", "Video Player"}) {
    ImGuiWindow* widget = ImGui::FindWindowByName(name);
    ASSERT_NE(widget, nullptr) << name;
    EXPECT_TRUE(widget->Active) << name;
  }

  // The screen display's pick at the cube's centre, through the selection
  // tasks it uses, selects the cube (the widget itself stands aside, as it
  // would otherwise report the mouse as up every frame).
  auto widget = host().layout().find_widget("Screen Display");
  widget->set_active(false);
  auto& selection = service().action_tasks().selection();
  selection.set_select_point({static_cast<std::uint32_t>(centre_x), static_cast<std::uint32_t>(centre_y)});
  selection.set_select_pressed(true);
  for (int i = 0; i < 8 && backend().selected_object() != cube; ++i) frame();
  selection.set_select_pressed(false);
  widget->set_active(true);
  EXPECT_EQ(backend().selected_object(), cube) << "picked at " << centre_x << ", " << centre_y;
  selection.set_selected(nullptr);
  frame();
}

// Every widget window lies inside the main window's work area, and its
// rows are whole: the contents need no more width than the window gives them.
void expect_widgets_whole_and_inside(const char* when) {
  SCOPED_TRACE(when);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 min = viewport->WorkPos;
  const ImVec2 max(min.x + viewport->WorkSize.x, min.y + viewport->WorkSize.y);
  for (const char* name : {"Screen Display", "Camera Move Widget", "Video Player"}) {
    ImGuiWindow* widget = ImGui::FindWindowByName(name);
    ASSERT_NE(widget, nullptr) << name;
    EXPECT_GE(widget->Pos.x, min.x - 0.5f) << name;
    EXPECT_GE(widget->Pos.y, min.y - 0.5f) << name;
    EXPECT_LE(widget->Pos.x + widget->Size.x, max.x + 0.5f) << name;
    EXPECT_LE(widget->Pos.y + widget->Size.y, max.y + 0.5f) << name;
    EXPECT_LE(widget->ContentSize.x, widget->ContentRegionRect.GetWidth() + 0.5f) << name << ": a row is cut";
  }
}

TEST_F(EditorRun, AtEightHundredBySixHundredEveryWidgetRowIsWhole) {
  for (int i = 0; i < 4; ++i) frame();
  expect_widgets_whole_and_inside("800 x 600");
  ImGuiWindow* display = ImGui::FindWindowByName("Screen Display");
  ASSERT_NE(display, nullptr);
  EXPECT_GT(display->Size.x, 400.0f) << "the scene view is large";
  EXPECT_GT(display->Size.y, 250.0f) << "the scene view is large";
}

TEST_F(EditorRun, AResizeLogsNoErrorAndTheWidgetsStayInside) {
  const auto errors = [] {
    const std::string log = read_log(folders->home());
    std::size_t count = 0;
    for (std::size_t at = log.find("[error]"); at != std::string::npos; at = log.find("[error]", at + 1)) ++count;
    return count;
  };
  const auto resizes = [] {
    const std::string log = read_log(folders->home());
    std::size_t count = 0;
    for (std::size_t at = log.find("Swap Chain Buffers Resize"); at != std::string::npos;
         at = log.find("Swap Chain Buffers Resize", at + 1))
      ++count;
    return count;
  };
  const std::size_t errors_before = errors();
  const std::size_t resizes_before = resizes();
  const std::pair<int, int> sizes[] = {{1100, 900}, {640, 480}, {800, 600}};
  for (const auto& [width, height] : sizes) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    ASSERT_TRUE(GetWindowPlacement(window(), &placement));
    placement.showCmd = SW_SHOWNORMAL;
    placement.rcNormalPosition.right = placement.rcNormalPosition.left + width;
    placement.rcNormalPosition.bottom = placement.rcNormalPosition.top + height;
    ASSERT_TRUE(SetWindowPlacement(window(), &placement));
    for (int i = 0; i < 8; ++i) frame();
    EXPECT_EQ(app->main_window().screen->size.width, static_cast<float>(width));
    EXPECT_EQ(app->main_window().screen->size.height, static_cast<float>(height));
    expect_widgets_whole_and_inside(("after a resize to " + std::to_string(width)).c_str());
  }
  EXPECT_EQ(resizes(), resizes_before + 3) << "each resize reached the swap chain";
  EXPECT_EQ(errors(), errors_before) << read_log(folders->home());
}

TEST_F(EditorRun, FullScreenSavesTheLayoutAndBringsItBack) {
  // Where the widgets' windows are, after the user moved one of them.
  ImGui::SetWindowPos("Video Player", ImVec2(210, 130));
  frame();
  struct Placement {
    ImVec2 pos, size;
  };
  const auto placement = [](const char* name) {
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    return window ? Placement{window->Pos, window->Size} : Placement{};
  };
  const std::vector<std::string> names{"Screen Display", "Video Player", "Camera Move Widget"};
  std::vector<Placement> before;
  for (const auto& name : names) before.push_back(placement(name.c_str()));
  ASSERT_EQ(before[1].pos.x, 210.0f);

  service().set_full_screen(true);
  frame();
  frame();
  EXPECT_TRUE(service().is_full_screen());
  EXPECT_TRUE(fs::exists(folders->work() / "Init_Settings.ini"));
  EXPECT_FALSE(host().layout().find_widget("Video Player")->is_visible());
  EXPECT_TRUE(host().layout().find_widget("Screen Display")->is_visible());
  service().set_full_screen(false);
  frame();
  frame();
  EXPECT_FALSE(service().is_full_screen());
  EXPECT_TRUE(host().layout().find_widget("Video Player")->is_visible());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const Placement after = placement(names[i].c_str());
    EXPECT_EQ(after.pos.x, before[i].pos.x);
    EXPECT_EQ(after.pos.y, before[i].pos.y);
    EXPECT_EQ(after.size.x, before[i].size.x);
    EXPECT_EQ(after.size.y, before[i].size.y);
  }
}

// A component whose update throws while armed, counting its frames.
class ThrowingUpdate : public engine::CustomComponent {
 public:
  std::shared_ptr<engine::IComponent> clone() const override { return nullptr; }
  void init() override {}
  void update() override {
    ++frames;
    if (armed) throw std::runtime_error("system broke");
  }
  bool armed = true;
  int frames = 0;
};

TEST_F(EditorRun, AFrameThatThrowsShowsOneNotificationAndTheLoopGoesOn) {
  auto& engine = app->controller().engine_controller();
  auto object = engine.scene.create_object("Thrower");
  auto thrower = std::make_shared<ThrowingUpdate>();
  object->add_component(thrower);
  engine.scene.add_object(object, nullptr);
  for (int i = 0; i < 6; ++i) frame();
  EXPECT_EQ(thrower->frames, 6) << "every frame ran";
  EXPECT_EQ(host().popups().names(), std::vector<std::string>{"Error"}) << "one notification for one cause";
  thrower->armed = false;
  engine.scene.remove_object(object);
  ImGuiWindow* box = popup_window("Error");
  ASSERT_NE(box, nullptr);
  click(notification_buttons(box, "OK", "OK").first);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(host().popups().names().empty()) << "the notification was answered";
  EXPECT_NE(read_log(folders->home()).find("Frame Failed: system broke"), std::string::npos);
}

TEST_F(EditorRun, AProjectIsSavedAndOpenedAgain) {
  const fs::path project = folders->work() / "Show";
  auto& creation = service().action_tasks().creation();
  creation.add_sphere();
  frame();
  backend().save_workspace(project.string());
  EXPECT_TRUE(fs::exists(project / "Show.vomk"));
  EXPECT_TRUE(fs::exists(project / "workspace" / "master.json"));
  EXPECT_TRUE(fs::is_directory(project / "tool_ui"));

  creation.add_cone();
  frame();
  EXPECT_EQ(count_named(backend(), "Cone"), 1u);
  backend().load_workspace(project.string());
  frame();
  EXPECT_EQ(count_named(backend(), "Sphere"), 1u);
  EXPECT_EQ(count_named(backend(), "Cone"), 0u) << "the saved scene replaces the running one";
  EXPECT_EQ(count_named(backend(), "Cube"), 1u);
  EXPECT_TRUE(host().popups().names().empty()) << "no failure was reported";
}

// Last: the answer "Yes" ends the program.
platform::testing::WorkCounts gpu_counts() {
  return platform::testing::work_counts(engine::get_backend()->device()->d3d_device());
}

TEST_F(EditorRun, IdenticalFramesRunTheirGpuWorkOnce) {
  for (int i = 0; i < 30; ++i) frame();
  const platform::testing::WorkCounts before = gpu_counts();
  constexpr int kFrames = 10;
  for (int i = 0; i < kFrames; ++i) frame();
  const platform::testing::WorkCounts after = gpu_counts();
  EXPECT_EQ(after.lists_run, before.lists_run);
  EXPECT_GE(after.lists_skipped - before.lists_skipped, std::uint64_t{kFrames});
  EXPECT_EQ(after.presents_shown + after.presents_skipped - before.presents_shown - before.presents_skipped,
            std::uint64_t{kFrames});
  EXPECT_EQ(after.presents_shown, before.presents_shown);
}

std::size_t differing_bytes(const utils::Image<>& a, const utils::Image<>& b) {
  if (a.data.size() != b.data.size()) return std::max(a.data.size(), b.data.size());
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.data.size(); ++i) count += a.data[i] != b.data[i];
  return count;
}

// What the X server shows in a window, one 0xRRGGBB word a pixel.
struct WindowPicture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

WindowPicture read_window(Display* display, ::Window window) {
  WindowPicture picture;
  XWindowAttributes attributes;
  if (window == 0 || !XGetWindowAttributes(display, window, &attributes)) return picture;
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return picture;
  picture.width = attributes.width;
  picture.height = attributes.height;
  picture.pixels.reserve(std::size_t(picture.width) * std::size_t(picture.height));
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      picture.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffffu));
  XDestroyImage(image);
  return picture;
}

std::size_t differing_pixels(const WindowPicture& a, const WindowPicture& b) {
  if (a.width != b.width || a.height != b.height) return std::max(a.pixels.size(), b.pixels.size()) + 1;
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) count += a.pixels[i] != b.pixels[i];
  return count;
}

// Each change reaches the window, and the main camera's picture where it
// changes the scene, in the frames after it and after its undoing exactly as
// when every command is executed (nothing left out), frame by frame. (The
// window screen's texture read between frames shows a scene change from the
// third frame on and a selection's outline from the second, with or without
// leaving out unchanged work.)
struct Change {
  std::string name;
  bool in_scene;                                // the main camera's picture changes too
  std::function<std::function<void()>()> make;  // makes the change, answers its undoing
  // The window differs while the change stands; otherwise (a window that
  // covered the editor went away) the editor's picture is back at once.
  bool lasting = true;
  // The first frame after a resize of the main window presents before the
  // frame's picture is copied into the resized buffer, so it shows the old
  // back buffer, which the X server scales (or not) as it pleases: of that
  // frame only the window's size is compared.
  bool first_frame_unsettled = false;
};

// Sets the main window's client size as a user dragging its border would.
void resize_window(HWND window, int width, int height) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  ASSERT_TRUE(GetWindowPlacement(window, &placement));
  placement.showCmd = SW_SHOWNORMAL;
  placement.rcNormalPosition.right = placement.rcNormalPosition.left + width;
  placement.rcNormalPosition.bottom = placement.rcNormalPosition.top + height;
  ASSERT_TRUE(SetWindowPlacement(window, &placement));
}

TEST_F(EditorRun, EachChangeShowsAsExecutingEverythingDrawsIt) {
  Display* peer = XOpenDisplay(nullptr);
  ASSERT_NE(peer, nullptr);
  const ::Window x_window = platform::testing::native_window_id(window());
  ASSERT_NE(x_window, 0u);
  auto& scene = app->controller().engine_controller().scene;
  auto move = [&scene](const char* name, glm::vec3 by) {
    return [&scene, name, by]() -> std::function<void()> {
      auto transform = scene.find_object(name)->get_component<engine::TranslationComponent>();
      const glm::vec3 was = transform->translate;
      transform->translate = was + by;
      return [transform, was] { transform->translate = was; };
    };
  };
  // The mouse rests over the empty end of the menu bar between changes.
  for (int i = 0; i < 2; ++i) frame();
  ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
  ASSERT_NE(bar, nullptr);
  const float bar_middle = bar->Pos.y + bar->Size.y / 2;
  const ImVec2 rest(bar->Pos.x + bar->Size.x - 4, bar_middle);
  const ImVec2 file_menu(bar->Pos.x + ImGui::GetStyle().ItemSpacing.x * 1.5f + ImGui::CalcTextSize("File").x / 2,
                         bar_middle);
  const auto rest_mouse = [rest] {
    send(WM_MOUSEMOVE, int(rest.x), int(rest.y));
    frame();
  };
  rest_mouse();

  const std::vector<Change> changes = {
      {"mouse over a menu of the menu bar", false,
       [file_menu, rest_mouse]() -> std::function<void()> {
         send(WM_MOUSEMOVE, int(file_menu.x), int(file_menu.y));
         return rest_mouse;
       }},
      {"menu opened by a click", false,
       [file_menu, rest_mouse]() -> std::function<void()> {
         click(file_menu);
         EXPECT_NE(popup_window("##Menu_00"), nullptr) << "the menu is open";
         return [file_menu, rest_mouse] {
           click(file_menu);
           rest_mouse();
           EXPECT_EQ(popup_window("##Menu_00"), nullptr) << "the menu is closed";
         };
       }},
      {"object moved", true, move("Cube", {0.3f, 0.0f, 0.0f})},
      {"camera moved", true, move("Main Camera", {0.0f, 0.2f, 0.0f})},
      {"light moved", true, move("Spot Light", {1.0f, 0.0f, 0.0f})},
      {"light's colour and intensity changed", true,
       [&scene]() -> std::function<void()> {
         auto light = scene.find_object("Spot Light")->get_component<engine::LightComponent>();
         const glm::vec3 was = light->get_record().Color;
         light->set_color(was * glm::vec3(0.3f, 1.0f, 0.5f));
         return [light, was] { light->set_color(was); };
       }},
      {"object selected (outline drawn)", true,
       [this, &scene]() -> std::function<void()> {
         service().action_tasks().selection().set_selected(scene.find_object("Cube"));
         return [this] { service().action_tasks().selection().set_selected(nullptr); };
       }},
      // A modal dims the whole window behind it.
      {"pop-up opened and closed", false,
       [rest_mouse]() -> std::function<void()> {
         host().popups().add_popup(std::make_unique<AboutPopUp>());
         // The dimming behind a modal fades in with the time between frames:
         // it is compared once it is whole and the pictures after it are through.
         for (int i = 0;
              i < 200 && !(popup_window("About K5 Editor") && ImGui::GetCurrentContext()->DimBgRatio >= 1.0f); ++i)
           frame();
         EXPECT_NE(popup_window("About K5 Editor"), nullptr) << "the pop-up is open";
         for (int i = 0; i < 4; ++i) frame();
         return [rest_mouse] {
           ImGuiWindow* box = popup_window("About K5 Editor");
           ASSERT_NE(box, nullptr) << "the pop-up is open";
           // Three lines of text, then the 40 x 26 "OK" button.
           const ImGuiStyle& style = ImGui::GetStyle();
           const ImVec2 start = box->DC.CursorStartPos;
           click(ImVec2(start.x + 20.0f, start.y + 3 * (ImGui::GetTextLineHeight() + style.ItemSpacing.y) + 13.0f));
           rest_mouse();
           EXPECT_EQ(popup_window("About K5 Editor"), nullptr) << "OK closed the pop-up";
           EXPECT_TRUE(host().popups().names().empty());
         };
       }},
      {"material colour changed", true,
       [&scene]() -> std::function<void()> {
         auto materials = scene.find_object("Cube")->get_component<engine::MaterialComponent>();
         EXPECT_TRUE(materials && !materials->materials().empty());
         if (!materials || materials->materials().empty()) return [] {};
         backend::Material* material = materials->materials().front();
         const std::optional<glm::vec4> was = material->diffuse();
         EXPECT_TRUE(was.has_value());
         if (!was) return [] {};
         material->set_diffuse(glm::vec4(0.9f, 0.1f, 0.2f, was->a));
         return [material, was] { material->set_diffuse(*was); };
       }},
      {"screen resized", true,
       []() -> std::function<void()> {
         auto screen = backend().default_objects().screen->get_component<engine::ScreenComponent>();
         backend::Screen& record = screen->get_record();
         const backend::Screen::Size was = record.size;
         record.size = {was.width - 64.0f, was.height - 48.0f};
         return [screen, was] { screen->get_record().size = was; };
       }},
      {"main window resized", false,
       []() -> std::function<void()> {
         RECT client{};
         GetClientRect(window(), &client);
         const int width = client.right - client.left, height = client.bottom - client.top;
         resize_window(window(), width - 120, height - 80);
         return [width, height] { resize_window(window(), width, height); };
       },
       true, true},
      // Another program's window over the editor, then gone: the server
      // fills what it uncovers with the window's background until the editor draws again.
      {"main window exposed after another window covered it", false,
       [peer, x_window]() -> std::function<void()> {
         XWindowAttributes attributes{};
         XGetWindowAttributes(peer, x_window, &attributes);
         int x = 0, y = 0;
         ::Window child = 0;
         XTranslateCoordinates(peer, x_window, DefaultRootWindow(peer), 0, 0, &x, &y, &child);
         constexpr unsigned long kMagenta = 0xff00ff;
         XSetWindowAttributes cover_attributes{};
         cover_attributes.override_redirect = True;
         cover_attributes.background_pixel = kMagenta;
         const ::Window cover =
             XCreateWindow(peer, DefaultRootWindow(peer), x, y, static_cast<unsigned>(attributes.width),
                           static_cast<unsigned>(attributes.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixel, &cover_attributes);
         XMapRaised(peer, cover);
         XSync(peer, False);
         // What the screen shows there (the editor's own window answers undefined contents while covered).
         XImage* image = XGetImage(peer, DefaultRootWindow(peer), x + attributes.width / 2, y + attributes.height / 2,
                                   1, 1, AllPlanes, ZPixmap);
         EXPECT_NE(image, nullptr);
         if (image) {
           EXPECT_EQ(XGetPixel(image, 0, 0) & 0xffffffu, kMagenta) << "the editor is covered";
           XDestroyImage(image);
         }
         XUnmapWindow(peer, cover);
         XDestroyWindow(peer, cover);
         XSync(peer, False);
         return [] {};
       },
       false},
  };
  // The pictures of the frames after the change and after its undoing.
  struct Pictures {
    std::vector<utils::Image<>> scene;
    std::vector<WindowPicture> window;
  };
  constexpr int kFrames = 4;
  auto pictures_of = [peer, x_window](const Change& change) {
    Pictures pictures;
    const auto take = [&] {
      for (int i = 0; i < kFrames; ++i) {
        frame();
        // Reading the texture waits for the frame's work, its showing included.
        pictures.scene.push_back(window_screen());
        pictures.window.push_back(read_window(peer, x_window));
      }
    };
    const std::function<void()> undo = change.make();
    take();
    undo();
    take();
    return pictures;
  };
  for (int i = 0; i < 4; ++i) frame();
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    // Once beforehand, so that what a change leaves behind (the focus, a
    // reloaded scene) is there before either run.
    platform::testing::set_skip_unchanged_work(true);
    pictures_of(change);
    const utils::Image<> scene_before = window_screen();
    const WindowPicture window_before = read_window(peer, x_window);
    const Pictures shown = pictures_of(change);
    EXPECT_EQ(differing_bytes(window_screen(), scene_before), 0u) << "undone";
    EXPECT_EQ(differing_pixels(read_window(peer, x_window), window_before), 0u) << "undone";
    platform::testing::set_skip_unchanged_work(false);
    const Pictures executed = pictures_of(change);
    platform::testing::set_skip_unchanged_work(true);
    if (change.lasting)
      EXPECT_GT(differing_pixels(shown.window[kFrames - 1], window_before), 0u) << "the change shows in the window";
    else
      EXPECT_EQ(differing_pixels(shown.window[0], window_before), 0u) << "the editor shows again in the next frame";
    if (change.in_scene) {
      EXPECT_GT(differing_bytes(shown.scene[kFrames - 1], scene_before), 0u) << "the change shows in the picture";
    }
    for (std::size_t i = 0; i < shown.window.size(); ++i) {
      const char* when = i < kFrames ? "after the change" : "after its undoing";
      const std::size_t number = i % kFrames + 1;
      EXPECT_EQ(differing_bytes(shown.scene[i], executed.scene[i]), 0u)
          << "picture: frame " << number << " " << when << " as executing everything draws it";
      if (change.first_frame_unsettled && number == 1) {
        EXPECT_EQ(shown.window[i].width, executed.window[i].width) << "window: frame 1 " << when;
        EXPECT_EQ(shown.window[i].height, executed.window[i].height) << "window: frame 1 " << when;
        continue;
      }
      EXPECT_EQ(differing_pixels(shown.window[i], executed.window[i]), 0u)
          << "window: frame " << number << " " << when << " as executing everything shows it";
    }
  }
  XCloseDisplay(peer);
}

// Where the tests started: the shipped sets lie beside the program.
const fs::path kProgramFolder = fs::current_path();

// A shipped set loaded over the running scene shows, and once its textures
// are in, the main camera's picture is what executing everything draws; the
// scene before it is loaded back after. (How many frames the textures take to
// arrive varies from load to load, with or without leaving out unchanged
// work, so the frames while they arrive are not compared.)
TEST_F(EditorRun, AShippedSetShowsAsExecutingEverythingDrawsIt) {
  const fs::path set = kProgramFolder / "Assets" / "White_Arena" / "White_Arena_2.vomk";
  ASSERT_TRUE(fs::exists(set)) << set;
  const fs::path saved = folders->work() / "BeforeTheSet";
  backend().save_workspace(saved.string());
  Display* peer = XOpenDisplay(nullptr);
  ASSERT_NE(peer, nullptr);
  const ::Window x_window = platform::testing::native_window_id(window());
  for (int i = 0; i < 4; ++i) frame();
  const utils::Image<> scene_before = window_screen();
  const WindowPicture window_before = read_window(peer, x_window);

  // A scene change reaches the window screen's texture only some frames
  // later (the frames in flight), and the set's textures arrive over the
  // first frames: the picture counts as settled after eight equal frames.
  constexpr int kSteady = 8;
  const auto settle = [&] {
    utils::Image<> last = window_screen();
    int steady = 0;
    for (int i = 0; i < 200 && steady < kSteady; ++i) {
      frame();
      utils::Image<> now = window_screen();
      steady = differing_bytes(now, last) == 0 ? steady + 1 : 0;
      last = std::move(now);
    }
    EXPECT_EQ(steady, kSteady) << "the set's picture settles";
    return last;
  };
  // Two loads of one set differ while their textures arrive, so both ways of
  // executing are compared over one load, once it has settled.
  platform::testing::set_skip_unchanged_work(true);
  backend().load_workspace(set.string());
  const utils::Image<> shown = settle();
  const WindowPicture window_shown = read_window(peer, x_window);
  platform::testing::set_skip_unchanged_work(false);
  const utils::Image<> executed = settle();
  platform::testing::set_skip_unchanged_work(true);
  EXPECT_TRUE(host().popups().names().empty()) << "no failure was reported";
  EXPECT_GT(differing_bytes(shown, scene_before), 0u) << "the set shows in the picture";
  EXPECT_GT(differing_pixels(window_shown, window_before), 0u) << "the set shows in the window";
  EXPECT_EQ(differing_bytes(shown, executed), 0u) << "the set's picture as executing everything draws it";
  XCloseDisplay(peer);
  backend().load_workspace(saved.string());
  for (int i = 0; i < 4; ++i) frame();
  EXPECT_EQ(count_named(backend(), "Cube"), 1u) << "the scene before the set is back";
  EXPECT_TRUE(host().popups().names().empty());
}

TEST_F(EditorRun, ZZClosingAsksAndOnlyYesEndsTheLoop) {
  ASSERT_NE(window(), nullptr);
  auto& engine = app->controller().engine_controller();
  const auto answer = [&](bool yes) {
    SendMessageW(window(), WM_CLOSE, 0, 0);
    ImGuiWindow* box = nullptr;
    for (int i = 0; i < 8 && box == nullptr; ++i) {
      frame();
      box = popup_window("Application Close");
    }
    ASSERT_NE(box, nullptr) << "the close question is shown";
    frame();  // laid out at its size
    const auto [yes_button, no_button] = notification_buttons(box, "Yes", "No");
    click(yes ? yes_button : no_button);
  };
  answer(false);
  EXPECT_FALSE(engine.stop_requested) << "No keeps the editor running";
  EXPECT_EQ(popup_window("Application Close"), nullptr);
  answer(true);
  EXPECT_TRUE(engine.stop_requested);
  app->run();  // returns at once: the loop was asked to stop
  delete app;
  app = nullptr;
  std::string missing;
  EXPECT_TRUE(in_order(
      read_log(folders->home()),
      {"Close Button Called", "Close Button Called", "Application Close", "Average Duration", "Unload all Dlls"},
      &missing))
      << "missing or out of order: " << missing;
}

}  // namespace
}  // namespace corvan::k5
