// The whole editor in one process, as a user meets it: a fresh working folder
// and home, the real logs, the default scene on screen, clicks through the
// main window's own message procedure, the full-screen layout, a project saved
// and opened again, and the close question answered with the mouse.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/app.hpp"
#include "app/log_setup.hpp"
#include "backend/device/surface_context.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/scene/material.hpp"
#include "backend/scene/render_backend.hpp"
#include "backend/scene/screen.hpp"
#include "backend/scene/video_player.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/custom_component.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/light_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/components/video_player_component.hpp"
#include "engine/scene/backend_slot.hpp"
#include "foundation/paths.hpp"
#include "media/interfaces.hpp"
#include "media_assets/media_assets.hpp"
#include "media_assets/window_source_creator.hpp"
#include "platform/testing_d3d.hpp"
#include "platform/testing_window.hpp"
#include "platform/win32_window.hpp"
#include "ui/context/im_context_base.hpp"
#include "ui/menus/standard_menus.hpp"
#include "ui/services/app_service.hpp"
#include "ui/services/tasks.hpp"
#include "ui/widgets/layout_manager.hpp"
#include "widgets/common/im_items.hpp"
#include "editor_support.hpp"
#include "widgets/plugin_host/flt_loader.hpp"
#include "workspace/assets_manager.hpp"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

namespace corvan::k5 {
namespace {

namespace fs = std::filesystem;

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

// The rectangle that holds every differing pixel, for a failure's message.
std::string where_they_differ(const WindowPicture& a, const WindowPicture& b) {
  if (a.width != b.width || a.height != b.height) return "(sizes differ)";
  int left = a.width, top = a.height, right = -1, bottom = -1;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.pixels[std::size_t(y) * std::size_t(a.width) + std::size_t(x)] !=
          b.pixels[std::size_t(y) * std::size_t(a.width) + std::size_t(x)]) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  if (right < 0) return "(nowhere)";
  return "(within x " + std::to_string(left) + ".." + std::to_string(right) + ", y " + std::to_string(top) + ".." +
         std::to_string(bottom) + ")";
}

// The pictures of a run of frames, one of each a frame: the main camera's
// (the window screen's texture) and the window as the X server shows it.
struct Pictures {
  std::vector<utils::Image<>> scene;
  std::vector<WindowPicture> window;
};

// Frame by frame, `count` frames of what was shown while unchanged work was
// left out (from `shown_from`) against what executing everything showed (from
// `executed_from`). `when(i)` names frame i of the range; of a frame for
// which `size_only(i)` holds only the window's size is compared.
void expect_shown_as_executed(const Pictures& shown, std::size_t shown_from, const Pictures& executed,
                              std::size_t executed_from, std::size_t count,
                              const std::function<std::string(std::size_t)>& when,
                              const std::function<bool(std::size_t)>& size_only = {}) {
  ASSERT_LE(shown_from + count, shown.scene.size());
  ASSERT_LE(executed_from + count, executed.scene.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t a = shown_from + i, b = executed_from + i;
    EXPECT_EQ(differing_bytes(shown.scene[a], executed.scene[b]), 0u)
        << "picture: " << when(i) << " as executing everything draws it";
    if (size_only && size_only(i)) {
      EXPECT_EQ(shown.window[a].width, executed.window[b].width) << "window: " << when(i);
      EXPECT_EQ(shown.window[a].height, executed.window[b].height) << "window: " << when(i);
      continue;
    }
    EXPECT_EQ(differing_pixels(shown.window[a], executed.window[b]), 0u)
        << "window: " << when(i) << " as executing everything shows it "
        << where_they_differ(shown.window[a], executed.window[b]);
  }
}

std::size_t count_named(AppBackend& backend, const std::string& name) {
  return static_cast<std::size_t>(std::count_if(backend.scene->roots.begin(), backend.scene->roots.end(),
                                                [&](const auto& object) { return object->get_name() == name; }));
}

class EditorRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folders = new FreshFolders();
    setup_logs();
    app = new App();
    for (int i = 0; i < 3; ++i) frame();
    keep_contents_when_covered();
  }
  // Other tests' windows map over the editor's on the shared X server; read
  // while covered, a window without backing store answers what covers it
  // (most often a black window not yet drawn). With backing store the server
  // keeps the editor's own picture, and the window reads back as it was drawn.
  static void keep_contents_when_covered() {
    Display* peer = XOpenDisplay(nullptr);
    if (!peer) return;
    XSetWindowAttributes attributes{};
    attributes.backing_store = Always;
    XChangeWindowAttributes(peer, platform::testing::native_window_id(window()), CWBackingStore, &attributes);
    XSync(peer, False);
    XCloseDisplay(peer);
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

  // The reports of drawing into the editor's window, on the test's own
  // connection. A present hands its picture to the X server on the GL
  // thread's connection and does not wait for it; the window is read once
  // the server reports having drawn it.
  struct PresentWatch {
    Display* peer = nullptr;
    ::Window window = 0;
    int damage_events = 0;
  };
  static PresentWatch& present_watch() {
    static PresentWatch watch;
    return watch;
  }
  static void watch_presents(Display* peer, ::Window x_window) {
    PresentWatch& watch = present_watch();
    if (watch.peer == peer && watch.window == x_window) return;
    int errors = 0;
    watch = {};
    if (!XDamageQueryExtension(peer, &watch.damage_events, &errors)) return;
    XDamageCreate(peer, x_window, XDamageReportRawRectangles);
    XSync(peer, False);
    watch.peer = peer;
    watch.window = x_window;
  }
  // The test's connection closed; a later one may come at the same address.
  static void close_peer(Display* peer) {
    if (present_watch().peer == peer) present_watch() = {};
    XCloseDisplay(peer);
  }
  static void drop_reports(Display* peer) {
    XSync(peer, False);
    XEvent event;
    while (XPending(peer)) XNextEvent(peer, &event);
  }
  // Waits (a few hundred milliseconds at most) until the server reports the
  // whole window drawn: the picture may come in strips, each reported on its own.
  static void await_drawn(Display* peer, ::Window x_window) {
    const PresentWatch& watch = present_watch();
    XWindowAttributes attributes{};
    if (watch.peer != peer || !XGetWindowAttributes(peer, x_window, &attributes)) return;
    Region drawn = XCreateRegion();
    const auto whole = [&] {
      return XRectInRegion(drawn, 0, 0, static_cast<unsigned>(attributes.width),
                           static_cast<unsigned>(attributes.height)) == RectangleIn;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (!whole()) {
      while (XPending(peer) && !whole()) {
        XEvent event;
        XNextEvent(peer, &event);
        if (event.type != watch.damage_events + XDamageNotify) continue;
        const auto& damage = *reinterpret_cast<XDamageNotifyEvent*>(&event);
        if (damage.drawable != x_window) continue;
        XRectangle area = damage.area;
        XUnionRectWithRegion(&area, drawn, drawn);
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (whole() || left.count() <= 0) break;
      pollfd descriptor{ConnectionNumber(peer), POLLIN, 0};
      poll(&descriptor, 1, static_cast<int>(left.count()));
    }
    XDestroyRegion(drawn);
  }
  // Until the editor has read the server's report of its window uncovered,
  // for a few seconds at most. The server sends it to the editor's own
  // connection, in no set order with its answers to the test's: a frame run
  // before it arrives rightly leaves the unchanged picture's present out.
  static bool editor_told_of_exposure(std::uint64_t exposures_before) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    MSG message;
    while (platform::testing::window_exposures() == exposures_before && std::chrono::steady_clock::now() < until) {
      PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return platform::testing::window_exposures() != exposures_before;
  }
  static std::uint64_t presents_shown() {
    return platform::testing::work_counts(engine::get_backend()->device()->d3d_device()).presents_shown;
  }

  // Frames until `done` holds, for at most five seconds: what comes by the
  // clock (a capture, a gathering) takes as long whether a frame takes a
  // millisecond or a hundred.
  template <class Done>
  static void frames_until(const Done& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < until) frame();
  }

  // Whether the back end's records of the main camera and of the light are
  // where their objects are. The render systems write those records by the
  // clock (every 500 ms from the engine's start), not by frames: a picture
  // drawn before then looks from the origin, from inside the cube, under a
  // light there too, however many frames have gone by.
  static bool view_in_place() {
    const auto at_its_place = [](const engine::GameObjectPtr& object, const auto& component) {
      const auto transform = object ? object->get_component<engine::TranslationComponent>() : nullptr;
      const auto world = transform ? transform->get_world_transform() : std::nullopt;
      return component && world && component->get_record().position == world->translate;
    };
    const auto camera = backend().default_objects().camera;
    const auto light = app->controller().engine_controller().scene.find_object("Spot Light");
    return at_its_place(camera, camera ? camera->get_component<engine::CameraComponent>() : nullptr) &&
           at_its_place(light, light ? light->get_component<engine::LightComponent>() : nullptr);
  }

  // The main camera's picture once it holds still over eight frames (a scene
  // loaded before may still be taking its textures in) and the render
  // systems have gathered the scene's objects again. They do that by the
  // clock (every 200 ms, their records every 500 ms), not by frames, and a
  // frame whose work is left out goes by in a millisecond: an object added
  // or removed just before would otherwise show only after the "settled" picture.
  static utils::Image<> settled_picture(const char* what = "the picture settles") {
    constexpr int kSteady = 8;
    constexpr auto kGathered = std::chrono::milliseconds(600);
    const auto start = std::chrono::steady_clock::now();
    utils::Image<> last = window_screen();
    int steady = 0;
    for (int i = 0; i < 2000 && (steady < kSteady || std::chrono::steady_clock::now() - start < kGathered); ++i) {
      frame();
      utils::Image<> now = window_screen();
      steady = differing_bytes(now, last) == 0 ? steady + 1 : 0;
      last = std::move(now);
    }
    EXPECT_GE(steady, kSteady) << what;
    return last;
  }

  // One frame, then its pictures. Reading the texture waits for the frame's
  // work, its showing included.
  static void next_frame(Pictures& pictures, Display* peer, ::Window x_window) {
    watch_presents(peer, x_window);
    drop_reports(peer);
    const std::uint64_t shown = presents_shown();
    frame();
    pictures.scene.push_back(window_screen());
    if (presents_shown() != shown) await_drawn(peer, x_window);
    pictures.window.push_back(read_window(peer, x_window));
  }
  // `run` once leaving out unchanged work and once executing everything,
  // in that order; leaving out is on again afterwards.
  template <class Run>
  static auto shown_and_executed(const Run& run) {
    platform::testing::set_skip_unchanged_work(true);
    auto shown = run();
    platform::testing::set_skip_unchanged_work(false);
    auto executed = run();
    platform::testing::set_skip_unchanged_work(true);
    return std::pair{std::move(shown), std::move(executed)};
  }

  // A scripted run of frames, played three times: once beforehand (so that
  // what it leaves behind, the focus or a reloaded scene, is there before
  // either run), then leaving out unchanged work, then executing everything.
  // The script calls `next` for each frame it pictures, and must leave the
  // pictures as it found them.
  using Script = std::function<void(const std::function<void()>& next)>;
  struct TwoRuns {
    utils::Image<> scene_before;
    WindowPicture window_before;
    Pictures shown, executed;
  };
  static TwoRuns run_both_ways(Display* peer, ::Window x_window, const Script& script) {
    const auto play = [&](Pictures& pictures) { script([&] { next_frame(pictures, peer, x_window); }); };
    TwoRuns runs;
    Pictures beforehand;
    platform::testing::set_skip_unchanged_work(true);
    settled_picture();
    play(beforehand);
    runs.scene_before = window_screen();
    runs.window_before = read_window(peer, x_window);
    play(runs.shown);
    EXPECT_EQ(differing_bytes(window_screen(), runs.scene_before), 0u) << "undone";
    EXPECT_EQ(differing_pixels(read_window(peer, x_window), runs.window_before), 0u) << "undone";
    platform::testing::set_skip_unchanged_work(false);
    play(runs.executed);
    platform::testing::set_skip_unchanged_work(true);
    return runs;
  }

  static std::optional<im::DrawnItem> drawn_item(const std::string& label, std::size_t index = 0) {
    return k5::drawn_item(frame, label, index);
  }
  // The mouse wheel turned over a point, `notches` towards the user.
  static void wheel(ImVec2 at, int notches) {
    send(WM_MOUSEMOVE, int(at.x), int(at.y));
    frame();
    SendMessageW(window(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120 * notches)),
                 MAKELPARAM(int(at.x), int(at.y)));
    frame();
  }

  // The item of that label in the named window, the window scrolled with the
  // mouse wheel over it until the item, and `above` pixels over it, lie
  // inside it.
  static std::optional<im::DrawnItem> show_item(const char* window_name, const std::string& label, float above = 0.0f) {
    for (int attempt = 0; attempt < 40; ++attempt) {
      const std::optional<im::DrawnItem> item = drawn_item(label);
      ImGuiWindow* shown_in = ImGui::FindWindowByName(window_name);
      if (!item || !shown_in) return std::nullopt;
      const ImRect inner = shown_in->InnerRect;
      if (item->min.y - above < inner.Min.y)
        wheel(inner.GetCenter(), -1);
      else if (item->max.y > inner.Max.y)
        wheel(inner.GetCenter(), 1);
      else
        return item;
    }
    return std::nullopt;
  }
  // A left click on a point, as three steps of one frame each: move, press, release.
  static std::vector<std::function<void()>> click_steps(ImVec2 point) {
    const int x = static_cast<int>(point.x), y = static_cast<int>(point.y);
    return {[x, y] { send(WM_MOUSEMOVE, x, y); }, [x, y] { send(WM_LBUTTONDOWN, x, y); },
            [x, y] { send(WM_LBUTTONUP, x, y); }};
  }

  // The frames after a change that reaches the picture through a video
  // player's texture: `steps` (one before each of the first frames: what the
  // user does), then frames until the texture's content differs from
  // `texture_before`, and a few more. The media threads bring a video frame
  // at their own pace, so the frame whose upload brought the change is noted
  // with the pictures.
  struct Arrival {
    Pictures pictures;
    std::size_t steps = 0;
    std::optional<std::size_t> uploaded;
    utils::Image<> texture_after;
  };
  static Arrival watch_arrival(Display* peer, ::Window x_window, const std::shared_ptr<backend::Texture>& texture,
                               const utils::Image<>& texture_before,
                               const std::vector<std::function<void()>>& steps = {}) {
    constexpr std::size_t kAfter = 5, kLimit = 200;
    Arrival arrival;
    arrival.steps = steps.size();
    for (std::size_t i = 0; i < kLimit; ++i) {
      if (i < steps.size()) steps[i]();
      next_frame(arrival.pictures, peer, x_window);
      if (!arrival.uploaded) {
        utils::Image<> now = read_texture(texture);
        if (differing_bytes(now, texture_before) != 0) {
          arrival.uploaded = i;
          arrival.texture_after = std::move(now);
        }
      }
      if (arrival.uploaded && i >= std::max(*arrival.uploaded + kAfter, steps.size())) break;
    }
    return arrival;
  }
  static utils::Image<> read_texture(const std::shared_ptr<backend::Texture>& texture) {
    auto images =
        engine::get_backend()->device()->create_immediate_context()->read_texture(backend::ImageView{texture.get(), 0});
    return images.empty() ? utils::Image<>{} : std::move(*images.front());
  }
  // A change arriving through a video texture shows as executing everything
  // shows it. Until its upload the picture is the one before; from there on
  // each picture is that one or the one after, which stays once shown; and
  // counted from the frame of its upload, the pictures are the same frame by
  // frame. The media threads bring the video frame at their own pace, so the
  // two runs may upload it in different frames, while the window also shows
  // the user's steps, in the frames that follow them. The window is therefore
  // compared frame by frame from the start (past the steps of both runs and
  // from the first upload). It may differ in as many frames as the uploads
  // lie apart, where the run that uploaded later still shows the window from
  // before the video's arrival and the other already the one after it.
  // Answers how many frames after its upload the change first showed in the
  // picture.
  static std::optional<std::size_t> expect_arrival_as_executed(const Arrival& shown, const Arrival& executed,
                                                               const utils::Image<>& scene_before) {
    EXPECT_TRUE(shown.uploaded.has_value()) << "a new video frame was uploaded";
    EXPECT_TRUE(executed.uploaded.has_value()) << "a new video frame was uploaded, executing everything";
    if (!shown.uploaded || !executed.uploaded) return std::nullopt;
    EXPECT_EQ(differing_bytes(shown.texture_after, executed.texture_after), 0u) << "the same video frame arrived";
    for (const Arrival* run : {&shown, &executed}) {
      const char* mode = run == &executed ? ", executing everything" : "";
      const std::vector<utils::Image<>>& scene = run->pictures.scene;
      const std::size_t upload = *run->uploaded;
      for (std::size_t i = 0; i < upload; ++i)
        EXPECT_EQ(differing_bytes(scene[i], scene_before), 0u)
            << "picture: frame " << i + 1 << " before the upload" << mode;
      bool changed = false;
      for (std::size_t i = upload; i < scene.size(); ++i) {
        const bool before = differing_bytes(scene[i], scene_before) == 0;
        EXPECT_TRUE(before || differing_bytes(scene[i], scene.back()) == 0)
            << "picture: frame " << i - upload << " after the upload is neither the one before the change nor the "
            << "one after it" << mode;
        EXPECT_FALSE(changed && before) << "picture: frame " << i - upload
                                        << " after the upload is the one before the change again" << mode;
        changed = changed || !before;
      }
    }
    const std::size_t a = *shown.uploaded, b = *executed.uploaded;
    const std::size_t count = std::min(shown.pictures.scene.size() - a, executed.pictures.scene.size() - b);
    for (std::size_t i = 0; i < count; ++i)
      EXPECT_EQ(differing_bytes(shown.pictures.scene[a + i], executed.pictures.scene[b + i]), 0u)
          << "picture: frame " << i << " after the upload as executing everything draws it";
    // The window's frames that differ: one run shows the video's arrival and
    // the other, which uploaded the video frame later, does not yet.
    const std::size_t gap = a > b ? a - b : b - a;
    const std::vector<WindowPicture>& sooner = a <= b ? shown.pictures.window : executed.pictures.window;
    const std::vector<WindowPicture>& later = a <= b ? executed.pictures.window : shown.pictures.window;
    const std::size_t start = std::max({shown.steps, executed.steps, std::min(a, b)});
    std::vector<std::size_t> differing;
    for (std::size_t i = start; i < std::min(sooner.size(), later.size()); ++i)
      if (differing_pixels(sooner[i], later[i]) != 0) differing.push_back(i);
    const auto uploads = [&] {
      return ", the video frame uploaded in frame " + std::to_string(a + 1) + ", executing everything in frame " +
             std::to_string(b + 1);
    };
    EXPECT_LE(differing.size(), gap) << "window: more frames differ than the uploads lie apart" << uploads();
    for (std::size_t n = 0; n < differing.size(); ++n) {
      const std::size_t i = differing[n], first = differing.front();
      // The later run shows the picture both showed before; the sooner one
      // the picture the later shows once as many frames have gone by.
      const bool before_and_after = n == i - first && first > start &&
                                    differing_pixels(later[i], sooner[first - 1]) == 0 && i + gap < later.size() &&
                                    differing_pixels(sooner[i], later[i + gap]) == 0;
      EXPECT_TRUE(before_and_after) << "window: frame " << i + 1 << " as executing everything shows it "
                                    << where_they_differ(shown.pictures.window[i], executed.pictures.window[i])
                                    << uploads();
    }
    std::optional<std::size_t> showed;
    for (std::size_t i = a; i < shown.pictures.scene.size() && !showed; ++i)
      if (differing_bytes(shown.pictures.scene[i], scene_before) != 0) showed = i - a;
    EXPECT_TRUE(showed.has_value()) << "the new video frame shows in the picture";
    return showed;
  }

  // Another program's window of one colour, on the test's own connection to
  // the X server, captured by the editor's window source onto a plane the
  // user added in front of the main camera: the way a user shows a window
  // in the scene. All of it goes again when the object goes.
  class CapturedWindow {
   public:
    static constexpr int kWidth = 160, kHeight = 120;

    CapturedWindow(Display* peer, unsigned long rgb) : peer_(peer) {
      // Beside the editor's window, so that neither covers the other.
      const ::Window editor = platform::testing::native_window_id(window());
      XWindowAttributes attributes{};
      XGetWindowAttributes(peer, editor, &attributes);
      int x = 0, y = 0;
      ::Window child = 0;
      XTranslateCoordinates(peer, editor, DefaultRootWindow(peer), 0, 0, &x, &y, &child);
      const int screen_width = DisplayWidth(peer, DefaultScreen(peer));
      const int left = x + attributes.width + kWidth + 20 <= screen_width ? x + attributes.width + 10 : 0;
      const int top = left == 0 ? y + attributes.height + 10 : y;
      // A program's ordinary top-level window (override-redirect ones, menus
      // and the like, are not offered for capture).
      window_ = XCreateSimpleWindow(peer, DefaultRootWindow(peer), left, top, kWidth, kHeight, 0, 0, rgb);
      XStoreName(peer, window_, kTitle);
      XMapRaised(peer, window_);
      XSync(peer, False);

      MediaAssets* assets = backend().workspace_media_assets();
      EXPECT_NE(assets, nullptr);
      if (!assets) return;
      for (SourceCreator* creator : assets->source_creators()) {
        if (creator->display_name() != "Window Source") continue;
        // What the import panel files and hands to the video player task.
        made_ = creator->create_by_id(WindowSourceCreator::id_of(kTitle));
        if (made_.source) assets->add_source(creator->display_name(), made_);
      }
      EXPECT_NE(made_.source, nullptr) << "the window is captured";
      if (!made_.source) return;
      auto& creation = service().action_tasks().creation();
      creation.add_plane();
      object_ = app->controller().engine_controller().scene.find_object("Plane");
      EXPECT_NE(object_, nullptr);
      if (!object_) return;
      // Upright, to the left of the cube.
      auto transform = object_->get_component<engine::TranslationComponent>();
      transform->translate = {-2.2f, 0.3f, -1.0f};
      transform->rotate = {0.0f, 0.0f, 0.0f};
      transform->scale = {1.6f, 1.2f, 1.0f};
      // The builders' objects share their first material: its textures are
      // put back when the plane goes.
      auto materials = object_->get_component<engine::MaterialComponent>();
      material_ = materials && !materials->materials().empty() ? materials->materials().front() : nullptr;
      EXPECT_NE(material_, nullptr);
      if (!material_) return;
      textures_before_ = {material_->ambient_texture().value_or(nullptr),
                          material_->diffuse_texture().value_or(nullptr),
                          material_->specular_texture().value_or(nullptr)};
      auto component = creation.add_video_player(object_, made_.source);
      player_ = component ? component->get_media_player() : nullptr;
      texture_ = component ? component->get_video_player()->texture() : nullptr;
      EXPECT_NE(texture_, nullptr) << "the plane shows the video";
      if (!texture_) return;
      // The first captured frame replaces the texture's first contents.
      const utils::Image<> empty = read_texture(texture_);
      frames_until([&] { return differing_bytes(read_texture(texture_), empty) != 0; });
      EXPECT_NE(differing_bytes(read_texture(texture_), empty), 0u) << "the captured window arrives";
      // The plane is drawn once the render systems have gathered it.
      settled_picture();
    }
    ~CapturedWindow() {
      if (object_) app->controller().engine_controller().scene.remove_object(object_);
      const std::weak_ptr<engine::IGameObject> gone = object_;
      if (player_) backend().assets->player_store().remove_source(player_);
      if (texture_) backend().assets->texture_store().remove_texture(texture_);
      if (material_) {
        material_->set_ambient_texture(textures_before_[0]);
        material_->set_diffuse_texture(textures_before_[1]);
        material_->set_specular_texture(textures_before_[2]);
      }
      object_.reset();
      player_.reset();
      texture_.reset();
      made_ = {};
      XDestroyWindow(peer_, window_);
      XSync(peer_, False);
      // The widgets let go of the object within their next frames and the
      // render systems at their next gathering, which comes by the clock;
      // its drawing goes with it.
      frames_until([&] { return gone.expired(); });
      EXPECT_TRUE(gone.expired()) << "the plane is gone";
      settled_picture();
    }
    CapturedWindow(const CapturedWindow&) = delete;
    CapturedWindow& operator=(const CapturedWindow&) = delete;

    bool ready() const { return texture_ != nullptr; }
    const std::shared_ptr<backend::Texture>& texture() const { return texture_; }
    // The window drawn anew in one colour, as its program would.
    void paint(unsigned long rgb) {
      XSetWindowBackground(peer_, window_, rgb);
      XClearWindow(peer_, window_);
      XSync(peer_, False);
    }
    // Frames until the texture holds the same video frame `kSteady` frames on end.
    utils::Image<> settle() {
      constexpr int kSteady = 6;
      utils::Image<> last = read_texture(texture_);
      int steady = 0;
      for (int i = 0; i < 400 && steady < kSteady; ++i) {
        frame();
        utils::Image<> now = read_texture(texture_);
        steady = differing_bytes(now, last) == 0 ? steady + 1 : 0;
        last = std::move(now);
      }
      EXPECT_EQ(steady, kSteady) << "the captured window's frames settle";
      return last;
    }

    // Frames until the texture's content differs from `before`, then until it settles.
    utils::Image<> settle_after(const utils::Image<>& before) {
      frames_until([&] { return differing_bytes(read_texture(texture_), before) != 0; });
      EXPECT_NE(differing_bytes(read_texture(texture_), before), 0u) << "a new video frame arrives";
      return settle();
    }

   private:
    static constexpr const char* kTitle = "Halvern test capture";
    Display* peer_;
    ::Window window_ = 0;
    SourceCreator::source_type made_;
    std::shared_ptr<engine::IGameObject> object_;
    std::shared_ptr<media::IMediaPlayer> player_;
    std::shared_ptr<backend::Texture> texture_;
    backend::Material* material_ = nullptr;
    std::array<std::shared_ptr<backend::Texture>, 3> textures_before_;
  };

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
  // the pictures compared are both of the settled view, seen from the
  // camera's place: from inside the cube every pixel would differ, and the
  // centre found would be the picture's own.
  frames_until(view_in_place);
  ASSERT_TRUE(view_in_place()) << "the main camera's and the light's records are written";
  const utils::Image<> with_cube = settled_picture("the picture with the cube settles");
  auto cube = app->controller().engine_controller().scene.find_object("Cube");
  auto graphics = cube->get_component<engine::GraphicsComponent>();
  graphics->visible = false;
  const utils::Image<> without_cube = settled_picture("the picture without the cube settles");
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
    resize_window(window(), width, height);
    if (HasFatalFailure()) return;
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
  // Whatever the test before left (a project loaded) has been gathered and drawn.
  settled_picture();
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
      // fills what it uncovers with the window's background until the editor
      // draws again. The cover is made inside the editor's window, so that
      // the server keeps drawing both into the window's kept contents: the
      // windows other tests map over the editor's on the shared X server
      // then change nothing of what is read.
      {"main window exposed after another window covered it", false,
       [peer, x_window]() -> std::function<void()> {
         XWindowAttributes attributes{};
         XGetWindowAttributes(peer, x_window, &attributes);
         constexpr std::uint32_t kMagenta = 0xff00ff, kBackground = 0x000000;
         XSetWindowAttributes cover_attributes{};
         cover_attributes.background_pixel = kMagenta;
         const ::Window cover = XCreateWindow(peer, x_window, 0, 0, static_cast<unsigned>(attributes.width),
                                              static_cast<unsigned>(attributes.height), 0, CopyFromParent, InputOutput,
                                              CopyFromParent, CWBackPixel, &cover_attributes);
         XMapRaised(peer, cover);
         XSync(peer, False);
         const auto all = [](const WindowPicture& picture, std::uint32_t colour) {
           return !picture.pixels.empty() && std::all_of(picture.pixels.begin(), picture.pixels.end(),
                                                         [colour](std::uint32_t pixel) { return pixel == colour; });
         };
         EXPECT_TRUE(all(read_window(peer, x_window), kMagenta)) << "the editor is covered";
         const std::uint64_t exposures = platform::testing::window_exposures();
         XUnmapWindow(peer, cover);
         XDestroyWindow(peer, cover);
         XSync(peer, False);
         EXPECT_TRUE(all(read_window(peer, x_window), kBackground)) << "the editor's picture is gone";
         EXPECT_TRUE(editor_told_of_exposure(exposures)) << "the editor read that it was uncovered";
         return [] {};
       },
       false},
  };
  // The pictures of the frames after the change and after its undoing.
  constexpr std::size_t kFrames = 4;
  for (int i = 0; i < 4; ++i) frame();
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const TwoRuns runs = run_both_ways(peer, x_window, [&change](const std::function<void()>& next) {
      const std::function<void()> undo = change.make();
      for (std::size_t i = 0; i < kFrames; ++i) next();
      undo();
      for (std::size_t i = 0; i < kFrames; ++i) next();
    });
    const Pictures& shown = runs.shown;
    if (change.lasting)
      EXPECT_GT(differing_pixels(shown.window[kFrames - 1], runs.window_before), 0u)
          << "the change shows in the window";
    else
      EXPECT_EQ(differing_pixels(shown.window[0], runs.window_before), 0u)
          << "the editor shows again in the next frame";
    if (change.in_scene) {
      EXPECT_GT(differing_bytes(shown.scene[kFrames - 1], runs.scene_before), 0u) << "the change shows in the picture";
    }
    expect_shown_as_executed(
        shown, 0, runs.executed, 0, 2 * kFrames,
        [](std::size_t i) {
          return "frame " + std::to_string(i % kFrames + 1) +
                 (i < kFrames ? " after the change" : " after its undoing");
        },
        [&change](std::size_t i) { return change.first_frame_unsettled && i % kFrames == 0; });
  }
  close_peer(peer);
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
  // first frames.
  const auto settle = [] { return settled_picture("the set's picture settles"); };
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
  close_peer(peer);
  backend().load_workspace(saved.string());
  for (int i = 0; i < 4; ++i) frame();
  EXPECT_EQ(count_named(backend(), "Cube"), 1u) << "the scene before the set is back";
  EXPECT_TRUE(host().popups().names().empty());
}

// A captured window drawn anew: its new frame is uploaded into the video
// player's texture and shows in the main camera's picture and the window
// exactly as when everything is executed, counted from the frame of its
// upload; then its first colour again, the same way.
TEST_F(EditorRun, ACapturedWindowsNewFrameShowsAsExecutingEverythingDrawsIt) {
  Display* peer = XOpenDisplay(nullptr);
  ASSERT_NE(peer, nullptr);
  const ::Window x_window = platform::testing::native_window_id(window());
  const utils::Image<> scene_at_start = settled_picture();
  {
    constexpr unsigned long kFirst = 0x2060c0, kSecond = 0xe0a020;
    CapturedWindow captured(peer, kFirst);
    ASSERT_TRUE(captured.ready());
    struct Run {
      utils::Image<> scene_before, scene_changed;
      Arrival change, undo;
    };
    const auto run = [&] {
      Run result;
      const utils::Image<> texture_before = captured.settle();
      for (int i = 0; i < 4; ++i) frame();
      result.scene_before = window_screen();
      captured.paint(kSecond);
      result.change = watch_arrival(peer, x_window, captured.texture(), texture_before);
      const utils::Image<> texture_changed = captured.settle();
      for (int i = 0; i < 4; ++i) frame();
      result.scene_changed = window_screen();
      captured.paint(kFirst);
      result.undo = watch_arrival(peer, x_window, captured.texture(), texture_changed);
      return result;
    };
    const auto [shown, executed] = shown_and_executed(run);
    EXPECT_GT(differing_bytes(shown.scene_before, scene_at_start), 0u) << "the captured window shows";
    EXPECT_EQ(differing_bytes(shown.scene_before, executed.scene_before), 0u) << "the first colour";
    {
      SCOPED_TRACE("the window's new frame");
      const auto showed = expect_arrival_as_executed(shown.change, executed.change, shown.scene_before);
      RecordProperty("new frame shows, frames after its upload", showed ? int(*showed) : -1);
    }
    {
      SCOPED_TRACE("its first colour again");
      expect_arrival_as_executed(shown.undo, executed.undo, shown.scene_changed);
      EXPECT_EQ(differing_bytes(shown.undo.pictures.scene.back(), shown.scene_before), 0u) << "undone";
    }
  }
  EXPECT_EQ(count_named(backend(), "Plane"), 0u);
  EXPECT_EQ(differing_bytes(window_screen(), scene_at_start), 0u) << "the plane and its video are gone";
  close_peer(peer);
}

// The pixels of an image that are not transparent black.
std::size_t drawn_pixels(const utils::Image<>& image) {
  const std::size_t bytes = image.meta.format.bytes_per_block;
  std::size_t count = 0;
  for (std::uint64_t y = 0; y < image.meta.size.height; ++y) {
    const std::uint8_t* row = image.data.data() + y * image.meta.row_step;
    for (std::uint64_t x = 0; x < image.meta.size.width; ++x)
      count += std::any_of(row + x * bytes, row + (x + 1) * bytes, [](std::uint8_t value) { return value != 0; });
  }
  return count;
}

// A filter's parameter changed through its panel: the masking crop ("Crop
// Filter") is added to the captured window's video through the video player
// widget, its panel opened there, and its "Full Width" clicked; then the
// filter goes with "Remove Filter". Each reaches the picture with the next
// video frame, as executing everything draws it.
TEST_F(EditorRun, AFiltersParameterChangedThroughItsPanelShowsAsExecutingEverythingDrawsIt) {
  Display* peer = XOpenDisplay(nullptr);
  ASSERT_NE(peer, nullptr);
  const ::Window x_window = platform::testing::native_window_id(window());
  const utils::Image<> scene_at_start = settled_picture();
  {
    // The capture brings a frame when the window is drawn: its program
    // draws it again, unchanged, after each step of the user, so that the
    // filter's change reaches the video.
    constexpr unsigned long kColour = 0xe0a020;
    CapturedWindow captured(peer, kColour);
    ASSERT_TRUE(captured.ready());
    const auto redrawn = [&](std::vector<std::function<void()>> steps) {
      steps.push_back([&] { captured.paint(kColour); });
      return steps;
    };
    // The user brings the video player widget to the front; it lists the
    // new video within ten frames.
    ImGui::SetWindowFocus("Video Player");
    for (int i = 0; i < 12; ++i) frame();
    ImGuiWindow* widget = ImGui::FindWindowByName("Video Player");
    ASSERT_NE(widget, nullptr);
    // The widget scrolled to its end, as the user leaves it before each run.
    const auto scroll_to_end = [&] { wheel(widget->InnerRect.GetCenter(), 30); };
    const auto add_filter = [&] {
      scroll_to_end();
      const std::optional<im::DrawnItem> add = show_item("Video Player", "Add Video Filter");
      ASSERT_TRUE(add.has_value());
      const utils::Image<> before = captured.settle();
      click(centre(*add));
      // The list of filter kinds: a plain pop-up, which closes once one is chosen.
      const auto listed = [] {
        const std::vector<std::string> names = host().popups().names();
        return std::find(names.begin(), names.end(), "Video Filters Select") != names.end();
      };
      EXPECT_TRUE(listed()) << "the filter list is open";
      const std::optional<im::DrawnItem> crop = drawn_item("Crop Filter");
      ASSERT_TRUE(crop.has_value());
      click(centre(*crop));
      EXPECT_FALSE(listed()) << "the list closed";
      captured.paint(kColour);
      captured.settle_after(before);
    };
    add_filter();
    if (HasFatalFailure()) return;
    const std::optional<im::DrawnItem> edit = show_item("Video Player", "Edit Filters");
    ASSERT_TRUE(edit.has_value());
    click(centre(*edit));
    if (!drawn_item("Enable")) {
      const std::optional<im::DrawnItem> header = show_item("Video Player", "Crop Filter");
      ASSERT_TRUE(header.has_value());
      click(centre(*header));
    }
    ASSERT_TRUE(drawn_item("Enable").has_value()) << "the crop's panel is open";

    struct Run {
      utils::Image<> scene_cropped, scene_wide;
      std::size_t drawn_cropped = 0, drawn_wide = 0;
      Arrival wide, removed;
    };
    const auto run = [&] {
      Run result;
      scroll_to_end();
      // The panel's "Full Width" (90 x 26) is the row above the filter's "Enable".
      const float spacing = ImGui::GetStyle().ItemSpacing.y;
      const std::optional<im::DrawnItem> enable = show_item("Video Player", "Enable", spacing + 26.0f);
      EXPECT_TRUE(enable.has_value());
      if (!enable) return result;
      const ImVec2 full_width(enable->min.x + 45.0f, enable->min.y - spacing - 13.0f);
      const utils::Image<> cropped = captured.settle();
      result.drawn_cropped = drawn_pixels(cropped);
      for (int i = 0; i < 4; ++i) frame();
      result.scene_cropped = window_screen();
      result.wide = watch_arrival(peer, x_window, captured.texture(), cropped, redrawn(click_steps(full_width)));
      const utils::Image<> wide = captured.settle();
      result.drawn_wide = drawn_pixels(wide);
      for (int i = 0; i < 4; ++i) frame();
      result.scene_wide = window_screen();
      const std::optional<im::DrawnItem> remove = show_item("Video Player", "Remove Filter");
      EXPECT_TRUE(remove.has_value());
      if (!remove) return result;
      result.removed = watch_arrival(peer, x_window, captured.texture(), wide, redrawn(click_steps(centre(*remove))));
      add_filter();
      return result;
    };
    const auto [shown, executed] = shown_and_executed(run);
    // The crop keeps its first 100 x 100 pixels; the full width keeps 100 rows whole.
    EXPECT_EQ(shown.drawn_cropped, 100u * 100u);
    EXPECT_EQ(shown.drawn_wide, std::size_t{CapturedWindow::kWidth} * 100u) << "\"Full Width\" reached the filter";
    EXPECT_EQ(differing_bytes(shown.scene_cropped, executed.scene_cropped), 0u);
    {
      SCOPED_TRACE("\"Full Width\" clicked in the crop's panel");
      const auto showed = expect_arrival_as_executed(shown.wide, executed.wide, shown.scene_cropped);
      RecordProperty("filter change shows, frames after its upload", showed ? int(*showed) : -1);
    }
    {
      SCOPED_TRACE("the filter removed");
      expect_arrival_as_executed(shown.removed, executed.removed, shown.scene_wide);
    }
    // The panel list closed again, and the filter removed.
    const std::optional<im::DrawnItem> remove = show_item("Video Player", "Remove Filter");
    ASSERT_TRUE(remove.has_value());
    click(centre(*remove));
    const std::optional<im::DrawnItem> edit_again = show_item("Video Player", "Edit Filters");
    ASSERT_TRUE(edit_again.has_value());
    click(centre(*edit_again));
    EXPECT_FALSE(drawn_item("Remove Filter").has_value());
    EXPECT_TRUE(host().popups().names().empty()) << "no pop-up was opened on the way";
  }
  EXPECT_EQ(differing_bytes(window_screen(), scene_at_start), 0u) << "the plane and its video are gone";
  close_peer(peer);
}

// The x handle of the gizmo in a picture: of the pixels in its pure green,
// the one nearest to their centre.
std::optional<std::array<std::uint32_t, 2>> x_handle(const utils::Image<>& picture) {
  const std::size_t bytes = picture.meta.format.bytes_per_block;
  std::vector<std::array<std::uint32_t, 2>> green;
  double sum_x = 0, sum_y = 0;
  for (std::uint32_t y = 0; y < picture.meta.size.height; ++y) {
    for (std::uint32_t x = 0; x < picture.meta.size.width; ++x) {
      const std::uint8_t* pixel = picture.data.data() + y * picture.meta.row_step + x * bytes;
      if (pixel[1] > 200 && pixel[0] < 60 && pixel[2] < 60) {
        green.push_back({x, y});
        sum_x += x;
        sum_y += y;
      }
    }
  }
  if (green.size() < 20) return std::nullopt;
  const double centre_x = sum_x / double(green.size()), centre_y = sum_y / double(green.size());
  return *std::min_element(green.begin(), green.end(), [&](const auto& a, const auto& b) {
    const auto distance = [&](const auto& p) {
      return (p[0] - centre_x) * (p[0] - centre_x) + (p[1] - centre_y) * (p[1] - centre_y);
    };
    return distance(a) < distance(b);
  });
}

// The gizmo dragged: the cube selected, the pointer put on its x handle, the
// drag begun and the pointer moved right, then let go. The cube moves along
// x and the picture shows it, frame by frame as executing everything draws
// it. (A left drag over the screen display's picture moves the widget's
// window, which takes the drag since the picture is a plain image; so the
// pointer is given to the selection tasks the widget calls, as in the pick
// above, with the widget standing aside meanwhile.)
TEST_F(EditorRun, DraggingTheGizmoMovesTheCubeAsExecutingEverythingDrawsIt) {
  Display* peer = XOpenDisplay(nullptr);
  ASSERT_NE(peer, nullptr);
  const ::Window x_window = platform::testing::native_window_id(window());
  auto& selection = service().action_tasks().selection();
  auto cube = app->controller().engine_controller().scene.find_object("Cube");
  ASSERT_NE(cube, nullptr);
  auto transform = cube->get_component<engine::TranslationComponent>();
  const glm::vec3 was = transform->translate;
  auto widget = host().layout().find_widget("Screen Display");
  ASSERT_NE(widget, nullptr);
  ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
  ASSERT_NE(bar, nullptr);
  send(WM_MOUSEMOVE, int(bar->Pos.x + bar->Size.x - 4), int(bar->Pos.y + bar->Size.y / 2));
  for (int i = 0; i < 4; ++i) frame();
  // The handle is looked for in the view from the camera's place, where
  // the drag later meets it.
  frames_until(view_in_place);
  ASSERT_TRUE(view_in_place()) << "the main camera's and the light's records are written";
  settled_picture();

  // Where the handle is: its colour in the picture with the cube selected.
  selection.set_selected(cube);
  for (int i = 0; i < 4; ++i) frame();
  const auto handle = x_handle(window_screen());
  selection.set_selected(nullptr);
  for (int i = 0; i < 4; ++i) frame();
  ASSERT_TRUE(handle.has_value()) << "the gizmo's x handle is in the picture";

  constexpr int kSteps = 4;
  constexpr std::uint32_t kStep = 5;  // screen pixels; ten make one unit of the scene
  std::vector<glm::vec3> moved;
  const TwoRuns runs = run_both_ways(peer, x_window, [&](const std::function<void()>& next) {
    selection.set_selected(cube);
    next();
    next();
    widget->set_active(false);
    selection.set_select_point(*handle);  // the handle lights up under the pointer
    next();
    selection.set_select_enabled(true);
    next();
    for (std::uint32_t step = 1; step <= kSteps; ++step) {
      selection.set_select_point({(*handle)[0] + step * kStep, (*handle)[1]});
      next();
    }
    selection.set_select_enabled(false);
    next();
    moved.push_back(transform->translate);
    // Undone: the cube back, nothing selected, the widget back.
    transform->translate = was;
    selection.set_selected(nullptr);
    widget->set_active(true);
    for (int i = 0; i < 4; ++i) next();
  });
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_FLOAT_EQ(moved[1].x, was.x + float(kSteps * kStep) / 10.0f) << "the cube followed the pointer along x";
  EXPECT_EQ(moved[1].y, was.y);
  EXPECT_EQ(moved[1].z, was.z);
  EXPECT_EQ(moved[2], moved[1]) << "executing everything, the drag moves the cube as far";
  const std::size_t let_go = 4 + kSteps;  // the frame in which the drag ended
  EXPECT_GT(differing_bytes(runs.shown.scene[let_go], runs.scene_before), 0u) << "the picture shows the cube moved";
  expect_shown_as_executed(runs.shown, 0, runs.executed, 0, runs.shown.scene.size(),
                           [](std::size_t i) { return "frame " + std::to_string(i + 1) + " of the drag"; });
  EXPECT_EQ(transform->translate, was);
  close_peer(peer);
}

// The presenter drags the gizmo with the mouse over the Screen Display's
// picture: the cube follows and the widget's window stays where it is.
TEST_F(EditorRun, ALeftDragOverThePictureMovesTheGizmoNotTheWindow) {
  auto& selection = service().action_tasks().selection();
  auto cube = app->controller().engine_controller().scene.find_object("Cube");
  ASSERT_NE(cube, nullptr);
  auto transform = cube->get_component<engine::TranslationComponent>();
  const glm::vec3 was = transform->translate;
  auto screen = backend().default_objects().screen->get_component<engine::ScreenComponent>();
  ASSERT_NE(screen, nullptr);
  const auto [screen_width, screen_height] = screen->get_dimension();
  // The handle is looked for in the view from the camera's place, where
  // the drag later meets it.
  frames_until(view_in_place);
  ASSERT_TRUE(view_in_place()) << "the main camera's and the light's records are written";
  settled_picture();
  selection.set_selected(cube);
  for (int i = 0; i < 4; ++i) frame();
  const auto handle = x_handle(window_screen());
  ASSERT_TRUE(handle.has_value()) << "the gizmo's x handle is in the picture";
  const std::optional<im::DrawnItem> picture = drawn_item("Screen Picture");
  ASSERT_TRUE(picture.has_value());
  ImGuiWindow* display = ImGui::FindWindowByName("Screen Display");
  ASSERT_NE(display, nullptr);
  const ImVec2 window_at = display->Pos;
  // The handle's pixel of the screen, where the picture shows it.
  const float scale_x = (picture->max.x - picture->min.x) / screen_width;
  const float scale_y = (picture->max.y - picture->min.y) / screen_height;
  const int x = int(picture->min.x + (float((*handle)[0]) + 0.5f) * scale_x);
  const int y = int(picture->min.y + (float((*handle)[1]) + 0.5f) * scale_y);
  send(WM_MOUSEMOVE, x, y);
  frame();
  frame();
  send(WM_LBUTTONDOWN, x, y);
  frame();
  for (int step = 1; step <= 4; ++step) {
    SendMessageW(window(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 3 * step, y));
    frame();
  }
  send(WM_LBUTTONUP, x + 12, y);
  frame();
  frame();
  const glm::vec3 moved = transform->translate;
  const ImVec2 window_after = display->Pos;
  transform->translate = was;
  selection.set_selected(nullptr);
  for (int i = 0; i < 4; ++i) frame();
  EXPECT_GT(moved.x, was.x) << "the cube followed the pointer to the right";
  EXPECT_EQ(moved.y, was.y);
  EXPECT_EQ(moved.z, was.z);
  EXPECT_EQ(window_after.x, window_at.x) << "the widget's window stayed";
  EXPECT_EQ(window_after.y, window_at.y) << "the widget's window stayed";
}

// An object the user adds shows as executing everything draws it, once the
// render systems have gathered it.
TEST_F(EditorRun, AnAddedObjectShowsAsExecutingEverythingDrawsIt) {
  const utils::Image<> before = settled_picture();
  service().action_tasks().creation().add_plane();
  auto plane = app->controller().engine_controller().scene.find_object("Plane");
  ASSERT_NE(plane, nullptr);
  auto transform = plane->get_component<engine::TranslationComponent>();
  transform->translate = {-2.2f, 0.3f, -1.0f};
  transform->rotate = {0.0f, 0.0f, 0.0f};
  transform->scale = {1.6f, 1.2f, 1.0f};
  const auto [shown, executed] = shown_and_executed([] { return settled_picture(); });
  EXPECT_GT(differing_bytes(executed, before), 0u) << "the plane shows";
  EXPECT_EQ(differing_bytes(shown, executed), 0u) << "as executing everything draws it";
  app->controller().engine_controller().scene.remove_object(plane);
  EXPECT_EQ(differing_bytes(settled_picture(), before), 0u) << "the plane is gone";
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
