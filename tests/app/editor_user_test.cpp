// The editor as a user meets it, the main window driven through its own
// messages and what it shows read back: the main window shrunk and grown
// back, and the editor started again, with the widgets where the user left
// them; and a captured window that is not drawn again, played after a stop
// and filtered through the video player widget, its picture following each step.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "backend/device/surface_context.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/scene/render_backend.hpp"
#include "backend/scene/screen.hpp"
#include "backend/scene/video_player.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/components/video_player_component.hpp"
#include "engine/scene/backend_slot.hpp"
#include "media/interfaces.hpp"
#include "media_assets/media_assets.hpp"
#include "media_assets/window_source_creator.hpp"
#include "platform/win32_window.hpp"
#include "support/temp_folder.hpp"
#include "ui/context/im_context_base.hpp"
#include "ui/services/app_service.hpp"
#include "ui/services/tasks.hpp"
#include "editor_support.hpp"
#include "widgets/common/im_items.hpp"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include <X11/Xlib.h>

namespace corvan::k5 {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWidgets[] = {"Screen Display", "Camera Move Widget", "Video Player"};

struct Place {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Place&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Place& place) {
  return out << "(" << place.x << ", " << place.y << ") " << place.width << " x " << place.height;
}

// The editor in a fresh working folder, started for each test and again
// when a test asks for it.
class EditorUser : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY";
    start();
  }
  void TearDown() override { app_.reset(); }

  void start() {
    app_ = std::make_unique<App>();
    for (int i = 0; i < 3; ++i) frame();
  }
  // Closed as the program ends: everything is let go in order.
  void end() { app_.reset(); }

  void frame() { app_->controller().engine_controller().run_frame(); }
  // Frames until `done` holds, for at most five seconds: what comes by the
  // clock (a capture, the media threads) takes as long however fast frames go.
  template <class Done>
  bool frames_until(const Done& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < until) frame();
    return done();
  }

  ImContextBase& host() { return app_->controller().ui_context().host(); }
  // What the main camera sees, the window screen's texture, read back.
  utils::Image<> scene() {
    auto screen = backend().default_objects().screen->get_component<engine::ScreenComponent>();
    auto images = engine::get_backend()->device()->create_immediate_context()->read_texture(
        backend::ImageView{screen->get_texture().get(), 0});
    return images.empty() ? utils::Image<>{} : std::move(*images.front());
  }
  IAppService& service() { return *host().popups().app_service(); }
  AppBackend& backend() { return app_->controller().backend(); }

  HWND window() {
    auto* surface = dynamic_cast<backend::SurfaceContext*>(app_->main_window().screen->surface());
    return surface ? surface->native_handle() : nullptr;
  }
  void send(UINT message, int x, int y) { SendMessageW(window(), message, 0, MAKELPARAM(x, y)); }
  // The pointer moved to a point, pressed there, moved on through `path` and
  // let go at its end, a frame for each step, as a user's hand would.
  void drag(ImVec2 from, const std::vector<ImVec2>& path) {
    send(WM_MOUSEMOVE, int(from.x), int(from.y));
    frame();
    send(WM_LBUTTONDOWN, int(from.x), int(from.y));
    frame();
    ImVec2 at = from;
    for (const ImVec2& point : path) {
      at = point;
      SendMessageW(window(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(int(at.x), int(at.y)));
      frame();
    }
    send(WM_LBUTTONUP, int(at.x), int(at.y));
    frame();
    frame();
  }
  void click(ImVec2 point) { drag(point, {}); }
  // The main window's client area given that size, as dragging its border would.
  void resize(int width, int height) {
    resize_window(window(), width, height);
    if (HasFatalFailure()) return;
    for (int i = 0; i < 8; ++i) frame();
    ASSERT_EQ(ImGui::GetMainViewport()->Size.x, float(width));
    ASSERT_EQ(ImGui::GetMainViewport()->Size.y, float(height));
  }

  // Where the window shows the widget now.
  static Place place(const char* name) {
    const ImGuiWindow* widget = ImGui::FindWindowByName(name);
    return widget ? Place{widget->Pos.x, widget->Pos.y, widget->Size.x, widget->Size.y} : Place{};
  }
  static std::vector<Place> places() {
    std::vector<Place> all;
    for (const char* name : kWidgets) all.push_back(place(name));
    return all;
  }

  std::optional<im::DrawnItem> drawn_item(const std::string& label) {
    return k5::drawn_item([this] { frame(); }, label);
  }
  // The item, with `above` pixels over it, scrolled into the widget's window
  // with the mouse wheel.
  std::optional<im::DrawnItem> show_item(const char* window_name, const std::string& label, float above = 0.0f,
                                         float below = 0.0f) {
    for (int attempt = 0; attempt < 40; ++attempt) {
      const std::optional<im::DrawnItem> item = drawn_item(label);
      ImGuiWindow* shown_in = ImGui::FindWindowByName(window_name);
      if (!item || !shown_in) return std::nullopt;
      const ImRect inner = shown_in->InnerRect;
      const ImVec2 over = inner.GetCenter();
      int notches = 0;
      if (item->min.y - above < inner.Min.y) notches = -1;
      if (item->max.y + below > inner.Max.y) notches = 1;
      if (notches == 0) return item;
      send(WM_MOUSEMOVE, int(over.x), int(over.y));
      frame();
      SendMessageW(window(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120 * notches)),
                   MAKELPARAM(int(over.x), int(over.y)));
      frame();
    }
    return std::nullopt;
  }
  // Clicks the item of that label in the video player widget.
  bool press(const std::string& label) {
    const std::optional<im::DrawnItem> item = show_item("Video Player", label);
    if (!item) return false;
    click(centre(*item));
    return true;
  }

  std::unique_ptr<App> app_;

 private:
  test::WorkingFolder folder_;
};

// ------------------------------------------------------------ the window shrunk

// The layout file's place of a widget.
std::optional<Place> place_in_file(const fs::path& file, const char* name) {
  const std::string text = test::read_text(file);
  const std::string header = std::string("[Window][") + name + "]\n";
  const std::size_t at = text.find(header);
  if (at == std::string::npos) return std::nullopt;
  int x = 0, y = 0, width = 0, height = 0;
  if (std::sscanf(text.c_str() + at + header.size(), "Pos=%d,%d\nSize=%d,%d", &x, &y, &width, &height) != 4)
    return std::nullopt;
  return Place{float(x), float(y), float(width), float(height)};
}

TEST_F(EditorUser, AShrunkWindowKeepsTheUsersLayoutForWhenItGrowsAndForTheNextStart) {
  resize(880, 1024);
  // The user puts the video player beside where it opened, by its title bar.
  const Place opened = place("Video Player");
  const ImVec2 grip(opened.x + 40, opened.y + 10);
  drag(grip, {ImVec2(grip.x + 30, grip.y + 20), ImVec2(grip.x + 60, grip.y + 40)});
  const std::vector<Place> users = places();
  ASSERT_EQ(users[2].x, opened.x + 60) << "the drag moved the widget";

  resize(640, 480);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  for (std::size_t i = 0; i < users.size(); ++i) {
    SCOPED_TRACE(kWidgets[i]);
    const Place shown = place(kWidgets[i]);
    EXPECT_GE(shown.x, viewport->WorkPos.x);
    EXPECT_GE(shown.y, viewport->WorkPos.y);
    EXPECT_LE(shown.x + shown.width, viewport->WorkPos.x + viewport->WorkSize.x) << "shown inside the small window";
    EXPECT_LE(shown.y + shown.height, viewport->WorkPos.y + viewport->WorkSize.y) << "shown inside the small window";
  }

  resize(880, 1024);
  EXPECT_EQ(places(), users) << "grown back, every widget is where the user left it";

  // Ended while small: the layout file holds the user's places.
  resize(640, 480);
  const fs::path layout_file = fs::current_path() / "imgui.ini";
  end();
  for (std::size_t i = 0; i < users.size(); ++i) {
    const std::optional<Place> saved = place_in_file(layout_file, kWidgets[i]);
    ASSERT_TRUE(saved.has_value()) << kWidgets[i] << " in " << test::read_text(layout_file);
    EXPECT_EQ(*saved, users[i]) << kWidgets[i];
  }

  start();
  resize(880, 1024);
  EXPECT_EQ(places(), users) << "started again and grown, every widget is where the user left it";
}

// ------------------------------------------------------------ the still window

// The pixels of an image that are not transparent black.
std::size_t drawn_pixels(const utils::Image<>& image) {
  const std::size_t bytes = image.meta.format.bytes_per_block;
  std::size_t count = 0;
  for (std::uint64_t y = 0; y < image.meta.size.height; ++y) {
    const std::uint8_t* row = image.data.data() + y * image.meta.row_step;
    for (std::uint64_t x = 0; x < image.meta.size.width; ++x)
      count += row[x * bytes] != 0 || row[x * bytes + 1] != 0 || row[x * bytes + 2] != 0 || row[x * bytes + 3] != 0;
  }
  return count;
}

bool same(const utils::Image<>& a, const utils::Image<>& b) { return a.meta.size == b.meta.size && a.data == b.data; }

// Another program's window that it draws once and never again, captured onto
// a plane in front of the main camera, as the user shows a window: one colour
// with a square of another in its lower right corner.
class StillWindow {
 public:
  static constexpr int kWidth = 160, kHeight = 120, kSquare = 40;

  StillWindow(App& app, unsigned long rgb, unsigned long square) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 900, 600, kWidth, kHeight, 0, 0, rgb);
    XStoreName(display_, window_, kTitle);
    XMapRaised(display_, window_);
    XSync(display_, False);
    GC gc = XCreateGC(display_, window_, 0, nullptr);
    XSetForeground(display_, gc, square);
    XFillRectangle(display_, window_, gc, kWidth - kSquare, kHeight - kSquare, kSquare, kSquare);
    XFreeGC(display_, gc);
    XSync(display_, False);
    AppBackend& backend = app.controller().backend();
    MediaAssets* assets = backend.workspace_media_assets();
    if (assets == nullptr) return;
    for (SourceCreator* creator : assets->source_creators()) {
      if (creator->display_name() != "Window Source") continue;
      made_ = creator->create_by_id(WindowSourceCreator::id_of(kTitle));
      if (made_.source) assets->add_source(creator->display_name(), made_);
    }
    if (!made_.source) return;
    IAppService& service = *app.controller().ui_context().host().popups().app_service();
    auto& creation = service.action_tasks().creation();
    creation.add_plane();
    const auto plane = app.controller().engine_controller().scene.find_object("Plane");
    if (!plane) return;
    // Upright, to the left of the cube, in the main camera's view.
    auto transform = plane->get_component<engine::TranslationComponent>();
    transform->translate = {-2.2f, 0.3f, -1.0f};
    transform->rotate = {0.0f, 0.0f, 0.0f};
    transform->scale = {1.6f, 1.2f, 1.0f};
    component_ = creation.add_video_player(plane, made_.source);
    texture_ = component_ ? component_->get_video_player()->texture() : nullptr;
  }
  ~StillWindow() {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  StillWindow(const StillWindow&) = delete;
  StillWindow& operator=(const StillWindow&) = delete;

  bool ready() const { return texture_ != nullptr; }
  // The video's picture as the back end shows it.
  utils::Image<> picture() const {
    auto images = engine::get_backend()->device()->create_immediate_context()->read_texture(
        backend::ImageView{texture_.get(), 0});
    return images.empty() ? utils::Image<>{} : std::move(*images.front());
  }

 private:
  static constexpr const char* kTitle = "Halvern still window";
  Display* display_ = nullptr;
  ::Window window_ = 0;
  SourceCreator::source_type made_;
  std::shared_ptr<engine::VideoPlayerComponent> component_;
  std::shared_ptr<backend::Texture> texture_;
};

// A step of the user's, what the video's picture then shows, and whether the
// main camera's picture of the plane changes with it.
struct Step {
  std::string what;
  std::function<void()> act;
  std::function<bool(const utils::Image<>&)> shows;
  bool scene_changes = true;
};

// A captured window that is not drawn again: played after a stop, and each
// filter added, changed and removed through the video player widget, the
// picture follows every step.
TEST_F(EditorUser, AStillCapturedWindowFollowsStopPlayAndEveryFilterStep) {
  // Within the reach of the chroma key's first colour (0, 17, 0 with a
  // distance of 20 a channel), and out of it with no distance; the square is
  // far from it, and right of what the crops keep at first.
  constexpr unsigned long kColour = 0x102010, kSquareColour = 0xc02020;
  constexpr std::size_t kAll = std::size_t{StillWindow::kWidth} * StillWindow::kHeight;
  constexpr std::size_t kSquarePixels = std::size_t{StillWindow::kSquare} * StillWindow::kSquare;
  const utils::Image<> without_plane = scene();
  StillWindow still(*app_, kColour, kSquareColour);
  ASSERT_TRUE(still.ready()) << "the window is captured onto a plane";
  ASSERT_TRUE(frames_until([&] { return drawn_pixels(still.picture()) == kAll; })) << "the window arrives";
  const utils::Image<> plain = still.picture();
  const auto is_plain = [&](const utils::Image<>& picture) { return same(picture, plain); };
  const auto drawn = [](std::size_t count) {
    return [count](const utils::Image<>& picture) { return drawn_pixels(picture) == count; };
  };

  // The widget lists the plane's video within ten frames.
  ImGui::SetWindowFocus("Video Player");
  for (int i = 0; i < 12; ++i) frame();
  ASSERT_TRUE(drawn_item("Stop").has_value()) << "the widget shows the video";

  const auto add_filter = [&](const char* kind) {
    return [this, kind] {
      ASSERT_TRUE(press("Add Video Filter"));
      const std::optional<im::DrawnItem> entry = drawn_item(kind);
      ASSERT_TRUE(entry.has_value()) << kind << " offered";
      click(centre(*entry));
      // Its panel, opened as the user does under "Edit Filters".
      ASSERT_TRUE(press(kind));
      ASSERT_TRUE(drawn_item("Enable").has_value()) << kind << "'s panel is open";
    };
  };
  // The crop panels' "Full Width" (90 x 26) is the row above the filter's "Enable".
  const auto full_width = [this] {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const std::optional<im::DrawnItem> enable = show_item("Video Player", "Enable", spacing + 26.0f);
    ASSERT_TRUE(enable.has_value());
    click(ImVec2(enable->min.x + 45.0f, enable->min.y - spacing - 13.0f));
  };
  // The chroma key's "Distance" slider, the first row of its panel, clicked at its left end.
  const auto no_distance = [this] {
    const std::optional<im::DrawnItem> header = show_item("Video Player", "Green Filter RGB 2", 0.0f, 40.0f);
    ASSERT_TRUE(header.has_value());
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row = ImGui::GetFontSize() + style.FramePadding.y * 2;
    click(ImVec2(header->min.x + 7.0f, header->max.y + style.ItemSpacing.y * 3 + row / 2));
  };
  const auto remove = [this] { ASSERT_TRUE(press("Remove Filter")); };

  const std::vector<Step> steps = {
      {"stopped", [this] { ASSERT_TRUE(press("Stop")); }, drawn(0)},
      {"played again", [this] { ASSERT_TRUE(press("Play")); }, is_plain},
      {"filter list opened", [this] { ASSERT_TRUE(press("Edit Filters")); }, is_plain, false},
      // The masking crop keeps its first 100 x 100 pixels; "Full Width", 100 whole rows.
      {"masking crop added", add_filter("Crop Filter"), drawn(100 * 100)},
      {"masking crop made full width", full_width, drawn(std::size_t{StillWindow::kWidth} * 100)},
      {"masking crop removed", remove, is_plain},
      // The cutting crop cuts the picture to its first 100 x 100 pixels; "Full Width", to 100 whole rows.
      {"cutting crop added", add_filter("Crop Filter 2"),
       [](const utils::Image<>& picture) {
         return picture.meta.size == utils::ImgSize{100, 100};
       }},
      {"cutting crop made full width", full_width,
       [](const utils::Image<>& picture) {
         return picture.meta.size == utils::ImgSize{std::uint64_t{StillWindow::kWidth}, 100};
       }},
      {"cutting crop removed", remove, is_plain},
      // The chroma key's first colour drops the window's but the square; with no distance, nothing.
      {"chroma key added", add_filter("Green Filter RGB 2"), drawn(kSquarePixels)},
      {"chroma key without distance", no_distance, is_plain},
      {"chroma key removed", remove, is_plain, false},
  };
  // The render systems gather the new plane by the clock.
  ASSERT_TRUE(frames_until([&] { return !same(scene(), without_plane); })) << "the plane shows in the scene";
  for (int i = 0; i < 4; ++i) frame();
  utils::Image<> seen = scene();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(frames_until([&] { return step.shows(still.picture()); })) << "the picture follows: " << step.what;
    if (step.scene_changes) {
      EXPECT_TRUE(frames_until([&] { return !same(scene(), seen); })) << "the scene shows it: " << step.what;
    }
    for (int i = 0; i < 4; ++i) frame();
    seen = scene();
  }
}

}  // namespace
}  // namespace corvan::k5
