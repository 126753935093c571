// Captured windows on the screens of the shipped sets, as a presenter meets
// them: the set opened from the File menu, an object picked in the Screen
// Display, another program's window given to it through the Video Player's
// import panel (and a crop through its filter list), and the main camera's
// picture read back. A window whose top half is marked shows it on top; one
// window shows on two objects at once, and on the one left when the other
// gets another window; a still window costs no GPU work once it shows.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>
#include <optional>
#include <thread>

#include "app/app.hpp"
#include "app/log_setup.hpp"
#include "backend/device/surface_context.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/scene/render_backend.hpp"
#include "backend/scene/video_player.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/components/video_player_component.hpp"
#include "engine/scene/backend_slot.hpp"
#include "media/interfaces.hpp"
#include "platform/testing_d3d.hpp"
#include "platform/win32_window.hpp"
#include "widgets/common/im_items.hpp"
#include "editor_support.hpp"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include <X11/Xlib.h>

namespace corvan::k5 {
namespace {

namespace fs = std::filesystem;
using ObjectPtr = std::shared_ptr<engine::IGameObject>;

constexpr unsigned long kRed = 0xff0000, kBlue = 0x0000ff;

// Another program's window, its upper half in one colour and its lower half
// in another, which the X server draws from the window's background.
class MarkedWindow {
 public:
  static constexpr int kWidth = 160, kHeight = 200;

  MarkedWindow(Display* peer, std::string title, int left, int top) : peer_(peer), title_(std::move(title)) {
    window_ = XCreateSimpleWindow(peer, DefaultRootWindow(peer), left, top, kWidth, kHeight, 0, 0, 0);
    XStoreName(peer, window_, title_.c_str());
    XMapRaised(peer, window_);
    paint(kRed, kBlue);
  }
  ~MarkedWindow() {
    XDestroyWindow(peer_, window_);
    XSync(peer_, False);
  }
  MarkedWindow(const MarkedWindow&) = delete;
  MarkedWindow& operator=(const MarkedWindow&) = delete;

  const std::string& title() const { return title_; }
  // Drawn anew, as its program would.
  void paint(unsigned long top, unsigned long bottom) {
    const Pixmap pixmap = XCreatePixmap(peer_, window_, kWidth, kHeight,
                                        static_cast<unsigned>(DefaultDepth(peer_, DefaultScreen(peer_))));
    const GC gc = XCreateGC(peer_, pixmap, 0, nullptr);
    XSetForeground(peer_, gc, top);
    XFillRectangle(peer_, pixmap, gc, 0, 0, kWidth, kHeight / 2);
    XSetForeground(peer_, gc, bottom);
    XFillRectangle(peer_, pixmap, gc, 0, kHeight / 2, kWidth, kHeight - kHeight / 2);
    XFreeGC(peer_, gc);
    XSetWindowBackgroundPixmap(peer_, window_, pixmap);
    XFreePixmap(peer_, pixmap);
    XClearWindow(peer_, window_);
    XSync(peer_, False);
  }

 private:
  Display* peer_;
  std::string title_;
  ::Window window_ = 0;
};

// A picture's pixels that differ between two pictures of one size.
using Mask = std::vector<bool>;

Mask differing(const utils::Image<>& a, const utils::Image<>& b) {
  Mask mask(a.meta.size.width * a.meta.size.height, false);
  if (a.meta != b.meta) return mask;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (std::abs(int(a.data[i * 4 + c]) - int(b.data[i * 4 + c])) > 6) mask[i] = true;
    }
  }
  return mask;
}

bool any_differ(const utils::Image<>& a, const utils::Image<>& b) {
  if (a.meta != b.meta) return true;
  const Mask mask = differing(a, b);
  return std::find(mask.begin(), mask.end(), true) != mask.end();
}

// Whether a video frame is one of the marked windows: a half of it red, the other blue.
bool marked_halves(const utils::Image<>& frame) {
  std::size_t red = 0, blue = 0;
  for (std::size_t i = 0; i + 3 < frame.data.size(); i += 4) {
    const std::uint8_t* pixel = frame.data.data() + i;
    red += pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 0;
    blue += pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 255;
  }
  const std::size_t half = frame.data.size() / 8;
  return red == half && blue == half;
}

// Where the two marked colours show within a mask of a picture, whatever the
// light does to them: red pixels have more red than blue, blue ones more blue
// than red. Places are fractions of the mask's bounding box, 0 at its top left.
struct Marks {
  std::size_t area = 0, red = 0, blue = 0;
  double red_y = 0, blue_y = 0, marked_x = 0, marked_y = 0;
};

Marks marks(const utils::Image<>& picture, const Mask& mask) {
  const std::size_t width = picture.meta.size.width, height = picture.meta.size.height;
  std::size_t left = width, top = height, right = 0, bottom = 0;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      if (!mask[y * width + x]) continue;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  Marks found;
  if (right < left || bottom < top) return found;
  const double box_width = double(right - left + 1), box_height = double(bottom - top + 1);
  for (std::size_t y = top; y <= bottom; ++y) {
    for (std::size_t x = left; x <= right; ++x) {
      if (!mask[y * width + x]) continue;
      ++found.area;
      const std::uint8_t* pixel = picture.data.data() + (y * width + x) * 4;
      const int red = pixel[0], blue = pixel[2];
      const double fx = (double(x - left) + 0.5) / box_width, fy = (double(y - top) + 0.5) / box_height;
      if (red > blue + 24 && red > 2 * blue) {
        ++found.red, found.red_y += fy;
      } else if (blue > red + 24 && blue > 2 * red) {
        ++found.blue, found.blue_y += fy;
      } else {
        continue;
      }
      found.marked_x += fx, found.marked_y += fy;
    }
  }
  if (found.red) found.red_y /= double(found.red);
  if (found.blue) found.blue_y /= double(found.blue);
  if (found.red + found.blue) {
    found.marked_x /= double(found.red + found.blue);
    found.marked_y /= double(found.red + found.blue);
  }
  return found;
}

std::ostream& operator<<(std::ostream& out, const Marks& m) {
  return out << "area " << m.area << ", red " << m.red << " at height " << m.red_y << ", blue " << m.blue
             << " at height " << m.blue_y << ", marked pixels about (" << m.marked_x << ", " << m.marked_y << ")";
}

// The objects of the scene, each before its children, depth first.
std::vector<ObjectPtr> in_scene_order(const std::vector<ObjectPtr>& roots) {
  std::vector<ObjectPtr> order;
  const std::function<void(const ObjectPtr&)> visit = [&](const ObjectPtr& object) {
    order.push_back(object);
    for (const auto& child : object->children_view()) visit(child);
  };
  for (const auto& root : roots) visit(root);
  return order;
}

class EditorScreens : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folders = new FreshFolders();
    setup_logs();
    app = new App();
    for (int i = 0; i < 3; ++i) frame();
    peer = XOpenDisplay(nullptr);
  }
  static void TearDownTestSuite() {
    if (peer) XCloseDisplay(peer);
    peer = nullptr;
    delete app;
    app = nullptr;
    delete folders;
    folders = nullptr;
  }
  void SetUp() override { ASSERT_NE(peer, nullptr) << "the test's own connection to the X server"; }

  static void frame() { app->controller().engine_controller().run_frame(); }
  static AppBackend& backend() { return app->controller().backend(); }
  static SceneHost& scene() { return app->controller().engine_controller().scene; }

  static HWND window() {
    auto* surface = dynamic_cast<backend::SurfaceContext*>(app->main_window().screen->surface());
    return surface ? surface->native_handle() : nullptr;
  }
  static void send(UINT message, ImVec2 at, WPARAM buttons = 0) {
    SendMessageW(window(), message, buttons, MAKELPARAM(int(at.x), int(at.y)));
  }
  // A click of the left button, over frames as a user's would be: move, press, release.
  static void click(ImVec2 at) {
    send(WM_MOUSEMOVE, at);
    frame();
    send(WM_LBUTTONDOWN, at, MK_LBUTTON);
    frame();
    send(WM_LBUTTONUP, at);
    frame();
    frame();
  }
  template <class Done>
  static bool frames_until(const Done& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) frame();
    return done();
  }

  static std::optional<im::DrawnItem> drawn_item(const std::string& label, std::size_t index = 0) {
    return k5::drawn_item(frame, label, index);
  }
  // The item of that label in the Video Player, the widget scrolled with the
  // mouse wheel over it until the item lies inside it.
  static std::optional<im::DrawnItem> shown_in_video_player(const std::string& label) {
    for (int attempt = 0; attempt < 40; ++attempt) {
      const std::optional<im::DrawnItem> item = drawn_item(label);
      ImGuiWindow* widget = ImGui::FindWindowByName("Video Player");
      if (!item || !widget) return std::nullopt;
      const ImRect inner = widget->InnerRect;
      if (item->min.y >= inner.Min.y && item->max.y <= inner.Max.y) return item;
      send(WM_MOUSEMOVE, inner.GetCenter());
      frame();
      SendMessageW(window(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(item->min.y < inner.Min.y ? 120 : -120)),
                   MAKELPARAM(int(inner.GetCenter().x), int(inner.GetCenter().y)));
      frame();
    }
    return std::nullopt;
  }
  static void click_item(const std::string& label, bool in_video_player = true) {
    const std::optional<im::DrawnItem> item = in_video_player ? shown_in_video_player(label) : drawn_item(label);
    ASSERT_TRUE(item.has_value()) << "no item \"" << label << "\" is shown";
    click(centre(*item));
  }
  // The pop-up on top, when its name begins with `name`.
  static ImGuiWindow* top_popup(const std::string& name) {
    ImGuiContext& context = *ImGui::GetCurrentContext();
    if (context.OpenPopupStack.empty()) return nullptr;
    ImGuiWindow* popup = context.OpenPopupStack.back().Window;
    return popup != nullptr && std::string_view(popup->Name).substr(0, name.size()) == name ? popup : nullptr;
  }
  // A line of a list of plain items in a pop-up or menu.
  static ImVec2 line_of(ImGuiWindow* list, std::size_t index) {
    const float line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    return ImVec2(list->DC.CursorStartPos.x + 10,
                  list->DC.CursorStartPos.y + float(index) * line + ImGui::GetFontSize() / 2);
  }

  // One of the File menu's items, chosen with the mouse.
  static void open_set(std::size_t item) {
    frame();
    ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
    ASSERT_NE(bar, nullptr);
    click(ImVec2(bar->Pos.x + ImGui::GetStyle().ItemSpacing.x * 1.5f + ImGui::CalcTextSize("File").x / 2,
                 bar->Pos.y + bar->Size.y / 2));
    ImGuiWindow* menu = top_popup("##Menu_00");
    ASSERT_NE(menu, nullptr) << "the File menu is open";
    click(line_of(menu, item));
    frame();
  }

  // The main camera straight in front of the object's face that looks
  // towards -z (a plane's only face looks towards +z), near enough for the
  // face to fill much of the picture, level with its middle: the face alone
  // of the object is seen.
  static void frame_face(const ObjectPtr& object, bool plane) {
    const glm::mat4 world = object->get_component<engine::TranslationComponent>()->get_world_matrix();
    const glm::vec3 outward = glm::normalize(glm::vec3(world * glm::vec4(0, 0, plane ? 1 : -1, 0)));
    const glm::vec3 middle(world * glm::vec4(0, 0, plane ? 0 : -1, 1));
    const float half_width = glm::length(glm::vec3(world * glm::vec4(1, 0, 0, 0)));
    const float half_height = glm::length(glm::vec3(world * glm::vec4(0, 1, 0, 0)));
    auto camera = backend().default_objects().camera;
    const auto lens = camera->get_component<engine::CameraComponent>();
    const auto [width, height] = lens->get_dimension();
    const float reach = std::tan(glm::radians(lens->get_fovy()) / 2);
    const float distance = 1.3f * std::max(half_height / reach, half_width / (reach * float(width) / float(height)));
    auto transform = camera->get_component<engine::TranslationComponent>();
    transform->translate = middle + outward * distance;
    transform->rotate = {0.0f, std::atan2(-outward.x, -outward.z), 0.0f};
  }

  // The main camera's picture (the window screen's texture) read back.
  static utils::Image<> picture() {
    return read_texture(backend().default_objects().screen->get_component<engine::ScreenComponent>()->get_texture());
  }
  static utils::Image<> read_texture(const std::shared_ptr<backend::Texture>& texture) {
    if (!texture) return {};
    auto images =
        engine::get_backend()->device()->create_immediate_context()->read_texture(backend::ImageView{texture.get(), 0});
    return images.empty() ? utils::Image<>{} : std::move(*images.front());
  }
  // The picture once the render systems have gathered the scene again (they
  // do by the clock) and it held still over several frames.
  static utils::Image<> settled_picture() {
    const auto start = std::chrono::steady_clock::now();
    utils::Image<> last = picture();
    int steady = 0;
    for (int i = 0;
         i < 2000 && (steady < 8 || std::chrono::steady_clock::now() - start < std::chrono::milliseconds(600)); ++i) {
      frame();
      utils::Image<> now = picture();
      steady = any_differ(now, last) ? 0 : steady + 1;
      last = std::move(now);
    }
    EXPECT_GE(steady, 8) << "the picture settles";
    return last;
  }
  // The pixels of the picture that show the object: those that change when it is hidden.
  static Mask pixels_of(const ObjectPtr& object, const utils::Image<>& shown) {
    auto graphics = object->get_component<engine::GraphicsComponent>();
    graphics->visible = false;
    const utils::Image<> hidden = settled_picture();
    graphics->visible = true;
    return differing(shown, hidden);
  }

  // Picks the object with the right mouse button in the Screen Display's
  // picture, at the picture's middle, where `frame_face` put it.
  static void select_in_middle(const ObjectPtr& object) {
    const std::optional<im::DrawnItem> shown = drawn_item("Screen Picture");
    ASSERT_TRUE(shown.has_value());
    const ImVec2 at = centre(*shown);
    send(WM_MOUSEMOVE, at);
    frame();
    send(WM_RBUTTONDOWN, at, MK_RBUTTON);
    frames_until([&] { return backend().selected_object() == object; }, std::chrono::seconds(5));
    send(WM_RBUTTONUP, at);
    frame();
    ASSERT_EQ(backend().selected_object(), object) << object->get_name() << " is picked";
  }

  // The camera in front of the object's face, and the object picked there.
  static void pick(const ObjectPtr& object, bool plane) {
    frame_face(object, plane);
    settled_picture();
    select_in_middle(object);
  }

  // The Screen Display brought to the front by a click on its title, and
  // its key "U": nothing is picked, the outline goes.
  static void unselect() {
    frame();
    ImGuiWindow* display = ImGui::FindWindowByName("Screen Display");
    ASSERT_NE(display, nullptr);
    click(ImVec2(display->Pos.x + display->Size.x / 2, display->Pos.y + display->TitleBarHeight() / 2));
    SendMessageW(window(), WM_KEYDOWN, 'U', 0);
    frame();
    SendMessageW(window(), WM_KEYUP, 'U', 0);
    frames_until([] { return backend().selected_object() == nullptr; }, std::chrono::seconds(5));
    ASSERT_EQ(backend().selected_object(), nullptr) << "nothing is picked";
  }

  static void choose_import_type(const char* type) {
    click_item("Import Type");
    click_item(type, false);
  }
  // "Direct Select": the window source creator asks which window, in a list of the desktop's windows.
  static void import_window(const MarkedWindow& marked) {
    choose_import_type("Direct Select");
    click_item("Import");
    click_item("Window Source", false);
    ASSERT_TRUE(frames_until([] { return top_popup("Selection PopUp") != nullptr; })) << "the windows are listed";
    const std::optional<ImVec2> line = line_showing(marked.title());
    ASSERT_TRUE(line.has_value()) << "\"" << marked.title() << "\" is listed";
    click(*line);
  }
  // The line of the Selection PopUp that shows `title`, found as a user finds
  // it, by pointing at each line in turn: the pop-up lists the windows there
  // were when it opened, and other programs' windows come and go on the
  // same display, so a list of the windows made again may be in another
  // order. The pop-up's lines are its items, each under an id of its place.
  static std::optional<ImVec2> line_showing(const std::string& title) {
    for (int index = 0, frames = 0; frames < 200; ++frames) {
      ImGuiWindow* popup = top_popup("Selection PopUp");
      if (popup == nullptr) return std::nullopt;
      const ImVec2 at = line_of(popup, static_cast<std::size_t>(index));
      if (at.y >= popup->InnerRect.Max.y) return std::nullopt;
      const ImVec2 placed = popup->Pos;
      send(WM_MOUSEMOVE, at);
      frame();
      // A pop-up that has just opened is placed and sized over its first
      // frames: pointed at again where it now is.
      if (popup->Pos.x != placed.x || popup->Pos.y != placed.y) continue;
      const ImGuiID line = ImHashStr(title.c_str(), 0, ImHashData(&index, sizeof index, popup->ID));
      if (ImGui::GetCurrentContext()->HoveredId == line) return at;
      ++index;
    }
    return std::nullopt;
  }
  // "Select From Media Source": the sources imported before.
  static void import_known_source(const MarkedWindow& marked) {
    choose_import_type("Select From Media Source");
    click_item("Import");
    click_item(marked.title(), false);
  }
  // The object's video texture, once its player uploaded a frame of the window.
  static std::shared_ptr<backend::Texture> video_arrived(const ObjectPtr& object) {
    std::shared_ptr<engine::VideoPlayerComponent> component;
    frames_until([&] { return (component = object->get_component<engine::VideoPlayerComponent>()) != nullptr; });
    EXPECT_NE(component, nullptr) << object->get_name() << " was given a video";
    if (!component) return nullptr;
    auto texture = component->get_video_player()->texture();
    EXPECT_TRUE(frames_until([&] { return marked_halves(read_texture(texture)); }))
        << object->get_name() << " shows the window";
    return texture;
  }
  static std::shared_ptr<backend::Texture> texture_of(const ObjectPtr& object) {
    const auto component = object->get_component<engine::VideoPlayerComponent>();
    return component ? component->get_video_player()->texture() : nullptr;
  }
  // Frames until the object's video brings a picture other than `before`.
  static void new_frame_arrives(const ObjectPtr& object, const utils::Image<>& before) {
    EXPECT_TRUE(frames_until([&] { return any_differ(read_texture(texture_of(object)), before); }))
        << object->get_name() << " shows the window drawn anew";
  }
  // The camera in front of the object's face, which shows the window with
  // the colour `top` on top and the other below.
  static void expect_window_on(const ObjectPtr& object, unsigned long top) {
    SCOPED_TRACE(object->get_name());
    frame_face(object, false);
    const utils::Image<> shown = settled_picture();
    const Marks found = marks(shown, pixels_of(object, shown));
    EXPECT_GT(found.red, found.area / 5) << found;
    EXPECT_GT(found.blue, found.area / 5) << found;
    const double top_height = top == kRed ? found.red_y : found.blue_y;
    const double bottom_height = top == kRed ? found.blue_y : found.red_y;
    EXPECT_LT(top_height, 0.4) << found;
    EXPECT_GT(bottom_height, 0.6) << found;
  }

  static FreshFolders* folders;
  static App* app;
  static Display* peer;
};

FreshFolders* EditorScreens::folders = nullptr;
App* EditorScreens::app = nullptr;
Display* EditorScreens::peer = nullptr;

struct Screen {
  const char* name;
  bool plane;
};
struct ShippedSet {
  const char* name;
  std::size_t menu_item;  // of the File menu
  std::vector<Screen> screens;
};

// Every upright face of the shipped sets that faces the audience: the flat
// backdrop and the faces of the boxes. (Floors lie flat, and orbs and cones
// have no upright picture.)
const ShippedSet kSets[] = {
    {"White", 0, {{"Backdrop", true}, {"Centre Pedestal", false}, {"Left Pedestal", false}, {"Right Pedestal", false}}},
    {"DarkSky", 1, {{"Stage Deck", false}, {"Left Pillar", false}, {"Right Pillar", false}}},
    {"DarkPurple", 2, {{"Riser", false}, {"Screen Frame", false}}},
};

TEST_F(EditorScreens, ACapturedWindowShowsItsTopOnTopOnEveryScreenOfTheShippedSetsWithAndWithoutACrop) {
  MarkedWindow marked(peer, "Halvern marked window", 900, 40);
  for (const ShippedSet& set : kSets) {
    SCOPED_TRACE(set.name);
    open_set(set.menu_item);
    if (HasFatalFailure()) return;
    // The Video Player works on the first object with a video; taken last
    // in scene order first, each screen is that first one when it gets its video.
    std::vector<std::pair<std::size_t, Screen>> order;
    const std::vector<ObjectPtr> all = in_scene_order(backend().scene->roots);
    for (const Screen& screen : set.screens) {
      const auto at =
          std::find_if(all.begin(), all.end(), [&](const ObjectPtr& o) { return o->get_name() == screen.name; });
      ASSERT_NE(at, all.end()) << screen.name;
      order.emplace_back(std::size_t(at - all.begin()), screen);
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    for (const auto& [place, screen] : order) {
      SCOPED_TRACE(screen.name);
      const ObjectPtr object = scene().find_object(screen.name);
      pick(object, screen.plane);
      if (HasFatalFailure()) return;
      import_window(marked);
      const auto texture = video_arrived(object);
      ASSERT_NE(texture, nullptr);
      unselect();
      if (HasFatalFailure()) return;

      const utils::Image<> shown = settled_picture();
      const Mask face = pixels_of(object, shown);
      const Marks whole = marks(shown, face);
      EXPECT_GT(whole.red, whole.area / 5) << whole;
      EXPECT_GT(whole.blue, whole.area / 5) << whole;
      EXPECT_LT(whole.red_y, 0.4) << "the window's top half shows on top: " << whole;
      EXPECT_GT(whole.blue_y, 0.6) << "the window's bottom half shows below: " << whole;

      // The crop keeps the window's top left 100 x 100 pixels, all of them
      // red: they show at the top left of the screen.
      const utils::Image<> before = read_texture(texture);
      click_item("Add Video Filter");
      click_item("Crop Filter", false);
      const auto player = object->get_component<engine::VideoPlayerComponent>()->get_media_player();
      ASSERT_EQ(player->video_source(0)->filters().size(), 1u) << "the crop went to this screen's video";
      // Its program draws the window again, which brings the next frame.
      marked.paint(kRed, kBlue);
      EXPECT_TRUE(frames_until([&] { return any_differ(read_texture(texture), before); }))
          << "the cropped window arrives";
      const Marks cropped = marks(settled_picture(), face);
      EXPECT_GT(cropped.red, whole.red / 8) << cropped;
      EXPECT_LT(cropped.blue, cropped.red / 10) << "the window's bottom half is cropped away: " << cropped;
      EXPECT_LT(cropped.marked_x, 0.5) << "the crop's top left corner shows on the left: " << cropped;
      EXPECT_LT(cropped.marked_y, 0.5) << "the crop's top left corner shows on top: " << cropped;
    }
  }
}

// "Select From Media Source" gives a second object the window the first
// shows; both show it as it changes, and the second goes on showing it when
// the first gets another window (whose import lets go of the first's player).
TEST_F(EditorScreens, OneWindowShowsOnTwoObjectsAndStaysOnOneWhenTheOtherGetsAnotherWindow) {
  MarkedWindow shared(peer, "Halvern shared window", 900, 40);
  MarkedWindow other(peer, "Halvern other window", 900, 300);
  open_set(2);
  if (HasFatalFailure()) return;
  const ObjectPtr screen = scene().find_object("Screen Frame");
  const ObjectPtr riser = scene().find_object("Riser");
  ASSERT_TRUE(screen && riser);

  pick(screen, false);
  if (HasFatalFailure()) return;
  import_window(shared);
  ASSERT_NE(video_arrived(screen), nullptr);

  pick(riser, false);
  if (HasFatalFailure()) return;
  import_known_source(shared);
  ASSERT_NE(video_arrived(riser), nullptr);
  EXPECT_NE(screen->get_component<engine::VideoPlayerComponent>()->get_media_player(),
            riser->get_component<engine::VideoPlayerComponent>()->get_media_player())
      << "each object has a player of its own";
  unselect();
  if (HasFatalFailure()) return;
  expect_window_on(riser, kRed);
  expect_window_on(screen, kRed);

  // The window drawn anew by its program, its colours swapped, reaches both.
  const utils::Image<> riser_before = read_texture(texture_of(riser));
  const utils::Image<> screen_before = read_texture(texture_of(screen));
  shared.paint(kBlue, kRed);
  new_frame_arrives(riser, riser_before);
  new_frame_arrives(screen, screen_before);
  expect_window_on(riser, kBlue);
  expect_window_on(screen, kBlue);

  // The first object gets another window (red on top, where the first
  // window now is blue); the second goes on with the first window.
  pick(screen, false);
  if (HasFatalFailure()) return;
  const utils::Image<> screen_shared = read_texture(texture_of(screen));
  import_window(other);
  new_frame_arrives(screen, screen_shared);
  unselect();
  if (HasFatalFailure()) return;
  expect_window_on(screen, kRed);
  const utils::Image<> still = read_texture(texture_of(riser));
  shared.paint(kRed, kBlue);
  new_frame_arrives(riser, still);
  expect_window_on(riser, kRed);
}

// A still window on the DarkPurple set's "Screen Frame", seen from several
// places, with frames as slow as on a busy machine: once the picture has
// settled, every command list and present is left out, and nothing uploaded,
// whatever lists the frame holds at each place.
TEST_F(EditorScreens, AStillWindowOnAScreenLeavesAllGpuWorkOutWhileFramesAreSlow) {
  MarkedWindow still(peer, "Halvern still window", 900, 40);
  open_set(2);
  if (HasFatalFailure()) return;
  const ObjectPtr screen = scene().find_object("Screen Frame");
  ASSERT_TRUE(screen);
  pick(screen, false);
  if (HasFatalFailure()) return;
  import_window(still);
  ASSERT_NE(video_arrived(screen), nullptr);
  unselect();
  if (HasFatalFailure()) return;

  ID3D11Device* device = engine::get_backend()->device()->d3d_device();
  auto camera = backend().default_objects().camera->get_component<engine::TranslationComponent>();
  const glm::vec3 start = camera->translate;
  // Each place gives the frame's lists digests of their own.
  constexpr int kPlaces = 24;
  constexpr int kSlowFrames = 4;
  for (int place = 0; place < kPlaces; ++place) {
    SCOPED_TRACE("place " + std::to_string(place));
    camera->translate = start + glm::vec3(0.05f * float(place % 6), 0.04f * float(place / 6), 0.0f);
    // The new picture takes a few frames to reach the window: the GPU works some frames behind.
    for (int i = 0; i < 8; ++i) frame();
    const platform::WorkCounts before = platform::testing::work_counts(device);
    for (int i = 0; i < kSlowFrames; ++i) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    const platform::WorkCounts after = platform::testing::work_counts(device);
    EXPECT_EQ(after.lists_run - before.lists_run, 0u);
    EXPECT_GT(after.lists_skipped - before.lists_skipped, 0u);
    EXPECT_EQ(after.presents_shown - before.presents_shown, 0u);
    EXPECT_EQ(after.presents_skipped - before.presents_skipped, std::uint64_t{kSlowFrames});
    EXPECT_EQ(after.uploads_run - before.uploads_run, 0u);
  }
  EXPECT_TRUE(marked_halves(read_texture(texture_of(screen)))) << "the window's picture stays";
}

}  // namespace
}  // namespace corvan::k5
