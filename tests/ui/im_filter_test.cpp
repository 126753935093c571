// The UI back end filter in a frame: targets by screen size, the draw
// callback, a missing UI pipeline, and input from the window's messages
// reaching the UI through the redirector.

#include "ui/backend/im_filter.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <stdexcept>

#include "backend/device/window.hpp"
#include "backend/passes/camera.hpp"
#include "backend/scene/screen.hpp"
#include "platform/testing_window.hpp"
#include "platform/win32_window.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"
#include "ui/context/input_handler.hpp"
#include "ui/context/input_redirector.hpp"
#include "ui_gpu_fixture.hpp"

namespace corvan::imgui {
namespace {

// Gives the filter the test device. Meshes and shaders come back null. pipeline() throws when
// has_pipeline is false. Otherwise only the name "Custom 2D Texture" gets a pipeline, built by the
// device for the requested size.
class TestFilterCommon final : public backend::IFilterCommon {
 public:
  TestFilterCommon(test::UiDevice& gpu, bool has_pipeline) : gpu_(gpu), has_pipeline_(has_pipeline) {}
  std::shared_ptr<backend::MeshWrapper> plane_mesh() override { return nullptr; }
  std::shared_ptr<backend::MeshWrapper> cube_mesh() override { return nullptr; }
  backend::Device* device() override { return gpu_.device.get(); }
  backend::Device* device() const override { return gpu_.device.get(); }
  std::shared_ptr<backend::Shader> shader(std::string_view) override { return nullptr; }
  std::shared_ptr<backend::GraphicsPipeline> pipeline(std::string_view name, const utils::ImgSize& size) override {
    // The test below expects this throw to come out of the filter as its own message, "No Custom
    // 2d Texture Pipeline for ImFilter".
    if (!has_pipeline_) throw std::runtime_error("Shader " + std::string(name) + " Not present");
    // Any other pipeline name gets null rather than an exception.
    return name == "Custom 2D Texture" ? gpu_.pipeline(size) : nullptr;
  }

 private:
  // A reference, so the fixture's device must outlive this object. In UiFilter, gpu is declared
  // before filter and is therefore destroyed after it.
  test::UiDevice& gpu_;
  bool has_pipeline_;
};

backend::Screen screen_of(float width, float height) {
  backend::Screen screen;
  screen.size = {width, height};
  return screen;
}

class UiFilter : public testing::Test {
 protected:
  // Members are built before this body runs, so gpu and working_folder already exist when the
  // filter is initialised. A derived fixture passes false to get a filter whose pipeline lookup
  // throws.
  explicit UiFilter(bool has_pipeline = true) { filter.init(std::make_unique<TestFilterCommon>(gpu, has_pipeline)); }
  // One frame through the filter with the fixture's camera and a screen of the given size. The
  // result is the filter's colour and depth targets.
  backend::Filter::PassTarget frame(float width, float height) {
    return filter.process(camera, screen_of(width, height), {});
  }

  // Declared first so it is destroyed last, after the filter that holds a reference to it through
  // TestFilterCommon.
  test::UiDevice gpu;
  // Entered once the device has read its shader description from the
  // working folder: the font images and the layout file land in it.
  test::WorkingFolder working_folder;
  ImFilter filter;
  backend::Camera camera;
};

TEST_F(UiFilter, AScreenWithoutAreaGetsSmallTargetsAndNoFrame) {
  int frames = 0;
  filter.set_draw_callback([&] { ++frames; });
  // A zero width alone is enough: the targets fall back to 100x100 and the draw callback is not
  // run.
  const auto target = frame(0.0f, 600.0f);
  ASSERT_EQ(target.colours.size(), 1u);
  EXPECT_EQ(target.colours[0]->levels.at(0).meta.size, (utils::ImgSize{100, 100}));
  EXPECT_EQ(target.depth->levels.at(0).meta.size, (utils::ImgSize{100, 100}));
  EXPECT_EQ(frames, 0);
  // A zero height skips the frame in the same way.
  frame(800.0f, 0.0f);
  EXPECT_EQ(frames, 0);
}

TEST_F(UiFilter, TargetsFollowTheScreenSizeAndAreReused) {
  int frames = 0;
  filter.set_draw_callback([&] { ++frames; });
  // The target sizes are truncated (800.6 x 600.2 gives 800x600), while the next line shows the
  // UI's display size keeps the exact float.
  const auto first = frame(800.6f, 600.2f);
  EXPECT_EQ(first.colours[0]->levels.at(0).meta.size, (utils::ImgSize{800, 600}));
  EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 800.6f);
  // 800x600 matches the truncated size of the first frame, so the same colour and depth textures
  // come back; both frames ran the callback, hence 2.
  const auto second = frame(800.0f, 600.0f);
  EXPECT_EQ(second.colours[0], first.colours[0]);
  EXPECT_EQ(second.depth, first.depth);
  EXPECT_EQ(frames, 2);
  // A different size makes new targets.
  const auto third = frame(640.0f, 480.0f);
  EXPECT_NE(third.colours[0], first.colours[0]);
  EXPECT_EQ(first.colours[0]->name, "Col Texture");
}

TEST_F(UiFilter, AFailingDrawCallbackStillEndsTheFrame) {
  test::LogCapture log(logger());
  // The callback throws with a window and an ID scope still open. The second frame can only
  // succeed if the filter closed the failed frame, and each failure is logged once, giving 2.
  filter.set_draw_callback([] {
    ImGui::Begin("Broken");
    ImGui::PushID("x");
    throw std::runtime_error("draw failed");
  });
  frame(320, 200);
  frame(320, 200);
  EXPECT_EQ(log.count("UI Frame Failed: draw failed", spdlog::level::err), 2u);
}

TEST_F(UiFilter, TheContextIsTheFiltersOwn) {
  // get_context returns a std::any; any_cast throws std::bad_any_cast if it holds anything but an
  // ImGuiContext pointer.
  ImGuiContext* context = std::any_cast<ImGuiContext*>(filter.get_context());
  EXPECT_EQ(context, ImGui::GetCurrentContext());
}

class UiFilterWithoutPipeline : public UiFilter {
 protected:
  UiFilterWithoutPipeline() : UiFilter(false) {}
};

TEST_F(UiFilterWithoutPipeline, EveryFrameFailsWithTheMissingPipeline) {
  test::LogCapture log(logger());
  // Two rounds show that the failure repeats on every frame and is logged each time rather than
  // once.
  for (int i = 0; i < 2; ++i) {
    try {
      frame(320, 200);
      // Reached only if process returned instead of throwing.
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "No Custom 2d Texture Pipeline for ImFilter");
    }
  }
  EXPECT_EQ(log.count("No Custom 2d Texture Pipeline for ImFilter", spdlog::level::err), 2u);
}

// The main window as the UI sees it: one set of callbacks on its surface.
class SurfaceInputHandler final : public k5::ui_context::InputHandler {
 public:
  explicit SurfaceInputHandler(backend::ISurfaceContext& surface) : surface_(surface) {}
  // The callbacks from an earlier call are removed by their id before the new ones are added, so
  // the surface holds at most one set from this handler.
  void set_input_callbacks(const backend::SurfaceInputcallbacks& callbacks) override {
    if (id_) surface_.remove_input_callbacks(*id_);
    id_ = surface_.add_input_callbacks_id(callbacks);
  }
  bool is_full_screen() override { return false; }
  void set_full_screen(bool) override {}

 private:
  backend::ISurfaceContext& surface_;
  // Empty until the first set of callbacks is installed.
  std::optional<std::uint32_t> id_;
};

class WindowInput : public UiFilter {
 protected:
  WindowInput() {
    // The headless display backend is chosen before the surface exists.
    platform::testing::use_display_backend(platform::testing::DisplayBackendKind::Headless);
    surface = backend::create_surface_context({"UI Input Test", 800, 600, std::nullopt});
    handler = std::make_unique<SurfaceInputHandler>(*surface);
    redirector = std::make_unique<k5::ui_context::SimpleInputRedirector>(handler.get());
    // Called before any target is set; the first test below shows that events arriving in this
    // state change nothing.
    redirector->init_callbacks();
    filter.set_draw_callback([this] { draw(); });
  }
  // Released in reverse order of creation (redirector, then handler, then surface), each before
  // the base fixture's filter.
  ~WindowInput() override {
    redirector.reset();
    handler.reset();
    surface.reset();
  }

  void draw() {
    // A fixed position and size keep the button and field at the same place every frame. Their
    // rectangles are recorded in each frame so that click can aim at them.
    ImGui::SetNextWindowPos(ImVec2(40, 40));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("Form");
    if (ImGui::Button("Press")) ++presses;
    button = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    ImGui::InputText("Name", name, sizeof(name));
    field = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    ImGui::End();
  }
  // ASSERT_TRUE returns only from send when the injection fails. After injecting, the message loop
  // is pumped four times.
  void send(UINT message, WPARAM wparam, LPARAM lparam) {
    ASSERT_TRUE(platform::testing::inject_message(surface->native_handle(), message, wparam, lparam));
    for (int i = 0; i < 4; ++i) backend::pump_messages();
  }
  // The centre of the rectangle, packed with y in the high 16 bits and x in the low 16. For
  // example, (40,60)-(140,80) gives x=90 and y=70, so (70<<16)|90 = 4587610.
  static LPARAM point(const ImRect& rect) {
    const int x = static_cast<int>((rect.Min.x + rect.Max.x) / 2);
    const int y = static_cast<int>((rect.Min.y + rect.Max.y) / 2);
    return static_cast<LPARAM>((y << 16) | (x & 0xffff));
  }
  // Move, press and release each get their own frame, so the UI sees hover, then down, then up,
  // and counts a click.
  void click(const ImRect& rect) {
    send(WM_MOUSEMOVE, 0, point(rect));
    frame(800, 600);
    send(WM_LBUTTONDOWN, MK_LBUTTON, point(rect));
    frame(800, 600);
    send(WM_LBUTTONUP, 0, point(rect));
    frame(800, 600);
  }

  std::unique_ptr<backend::SurfaceContext> surface;
  std::unique_ptr<SurfaceInputHandler> handler;
  std::unique_ptr<k5::ui_context::SimpleInputRedirector> redirector;
  int presses = 0;
  char name[64] = {};
  ImRect button;
  ImRect field;
};

TEST_F(WindowInput, EventsBeforeTheTargetIsSetChangeNothing) {
  // No target has been set, so the character must not reach the UI's input queue.
  send(WM_CHAR, 'x', 0);
  EXPECT_EQ(ImGui::GetIO().InputQueueCharacters.Size, 0);
}

TEST_F(WindowInput, AClickPressesAButtonAndTypedCharactersFillAnInputBox) {
  // Connects the redirector to the filter, so window input from here on reaches the UI.
  redirector->set_target(filter.get_surface_callback());
  frame(800, 600);
  frame(800, 600);  // the window is laid out
  // The button rectangle comes from the last drawn frame.
  click(button);
  EXPECT_EQ(presses, 1);

  click(field);
  // The last code point is above 0x7F, so it becomes two bytes in UTF-8; the expected string is 4
  // bytes long.
  for (const std::uint32_t character : {0x68u, 0x69u, 0xE9u}) send(WM_CHAR, character, 0);
  frame(800, 600);
  EXPECT_STREQ(name, "hi\xC3\xA9") << "typed characters arrive as UTF-8";
  // Reads the colour target of a further frame back from the device and compares it with the
  // stored snapshot.
  const utils::Image<> image = gpu.read(frame(800, 600).colours[0]);
  test::snapshot(image, "ui_input.png");
}

TEST_F(WindowInput, NoEventReachesTheUiOnceTheRedirectorIsGone) {
  redirector->set_target(filter.get_surface_callback());
  // The target was set, and then the redirector was dropped, so nothing is left to forward the
  // character.
  redirector.reset();
  send(WM_CHAR, 'x', 0);
  EXPECT_EQ(ImGui::GetIO().InputQueueCharacters.Size, 0);
}

}  // namespace
}  // namespace corvan::imgui
