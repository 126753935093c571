// The UI context on the program's real objects: the UI back end filter joins
// the main window's pipe, a frame of the whole UI renders through the back
// end's own "Custom 2D Texture" pipeline, the UI service queues its boxes,
// and the window's input is routed to the UI and cut off when the UI goes.

#include "ui/context/ui_context.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/engine_controller.hpp"
#include "app/std_widget_loader.hpp"
#include "backend/passes/camera.hpp"
#include "backend/scene/render_backend.hpp"
#include "backend/scene/screen.hpp"
#include "backend/scene/transform_pipe.hpp"
#include "plugins/contract/plugin.hpp"
#include "support/log_capture.hpp"
#include "support/special_files.hpp"
#include "support/temp_folder.hpp"
#include "ui/backend/im_filter.hpp"
#include "ui/context/im_context_base.hpp"
#include "ui/context/input_handler.hpp"
#include "ui/context/ui_service.hpp"
#include "ui/menus/standard_menus.hpp"
#include "ui/services/file_select.hpp"
#include "ui/widgets/layout_manager.hpp"
#include "ui_gpu_fixture.hpp"
#include "workspace/video_filter_service.hpp"

namespace corvan::k5 {
namespace {

// A window access that keeps the last set of callbacks for the test.
class RecordingInputHandler final : public ui_context::InputHandler {
 public:
  void set_input_callbacks(const backend::SurfaceInputcallbacks& callbacks) override {
    installed = callbacks;
    ++installs;
  }
  bool is_full_screen() override { return false; }
  void set_full_screen(bool) override {}

  backend::SurfaceInputcallbacks installed;
  int installs = 0;
};

class UiContextOnTheProgram : public testing::Test {
 protected:
  UIContext& ui() { return app.controller().ui_context(); }
  imgui::ImFilter* filter() { return ui_filter(*app.main_window().pipe); }
  static imgui::ImFilter* ui_filter(backend::TransformPipe& pipe) {
    for (backend::Filter* candidate : pipe.filters())
      if (auto* found = dynamic_cast<imgui::ImFilter*>(candidate)) return found;
    return nullptr;
  }
  backend::Filter::PassTarget frame(float width = 800, float height = 600) {
    backend::Screen screen;
    screen.size = {width, height};
    return filter()->process(*app.main_window().camera, screen, {});
  }
  // The picture of a frame, once its UI pass has run.
  utils::Image<> read(const backend::Filter::PassTarget& target) {
    frame(0, 0);  // waits for the frame's UI pass and records none
    auto* device = app.main_window().backend->device();
    auto images = device->create_immediate_context()->read_texture(backend::ImageView{target.colours[0].get(), 0});
    EXPECT_FALSE(images.empty());
    return images.empty() ? utils::Image<>{} : std::move(*images.front());
  }
  // A second UI on a pipe of its own, reached through `handler`.
  std::unique_ptr<UIContext> second_ui(const std::shared_ptr<RecordingInputHandler>& handler) {
    auto [id, pipe] = app.main_window().backend->render_backend().transform_service().create();
    second_pipe = &pipe;
    return std::make_unique<UIContext>(editor_ui_info(&pipe, app.controller().backend(), handler));
  }

  test::WorkingFolder working_folder;  // no layout saved by an earlier program
  std::shared_ptr<test::CapturingSink> log = test::install_capturing_app_logger();
  App app{"UI Context Test"};
  backend::TransformPipe* second_pipe = nullptr;
};

TEST_F(UiContextOnTheProgram, TheFilterJoinsThePipeAndDrawsTheMenuBar) {
  ASSERT_NE(filter(), nullptr);
  EXPECT_EQ(app.main_window().pipe->filters().back(), filter());
  EXPECT_TRUE(std::filesystem::exists("Font_img.png"));

  // The widgets open over the window; without them only the menu bar is drawn.
  for (const auto& widget : ui().host().layout().widgets()) widget->set_visible(false);
  frame();
  const utils::Image<> bar = read(frame());
  // The menu bar is black and spans the top; its labels are white.
  EXPECT_EQ(test::pixel_at(bar, 790, 8), (test::Rgba{0, 0, 0, 255}));
  EXPECT_GT(test::count_near(bar, 0, 0, 200, 20, test::Rgba{255, 255, 255, 0}, 40), 20);
  EXPECT_EQ(test::pixel_at(bar, 400, 300)[3], 0) << "the UI leaves the rest of the window clear";

  ui().host().popups().add_popup(std::make_unique<AboutPopUp>());
  frame();  // a new pop-up is laid out, hidden, in its first frame
  const utils::Image<> about = read(frame());
  test::snapshot(about, "ui_program_frame.png");
  // The About box's title bar in the middle of the window (the dimming
  // behind a modal fades in with time, so it is not checked).
  EXPECT_GT(test::count_near(about, 200, 200, 600, 400, test::Rgba{38, 38, 38, 0}, 2), 1000);
}

TEST_F(UiContextOnTheProgram, PluginSerializersAreRegisteredAndClearedWithTheUi) {
  auto& registry = app.controller().backend().filter_parsers();
  const auto plugins = ui().host().plugin_loader().filter_plugins();
  ASSERT_EQ(plugins.size(), 3u) << "the three plug-ins beside the program";
  for (auto* plugin : plugins) EXPECT_TRUE(registry.find_serializer(plugin->create_serializer()->name()));
  const std::string name = plugins[0]->create_serializer()->name();
  auto other = second_ui(std::make_shared<RecordingInputHandler>());
  other.reset();
  EXPECT_FALSE(registry.find_serializer(name)) << "emptied while the plug-ins are still loaded";
}

TEST_F(UiContextOnTheProgram, TheUiServiceQueuesBoxesAndAsksTheCloseQuestionOnce) {
  ui::IService& service = ui().ui_service();
  service.show_notification({"Application Close", "Do you want to close the Application?", "Yes", "No"}, [](bool) {});
  service.show_notification({"Application Close", "Do you want to close the Application?", "Yes", "No"}, [](bool) {});
  service.show_input_box({"Name", {{"First", 0}}, "OK", std::nullopt}, [](const std::vector<std::string>&) {});
  EXPECT_EQ(ui().host().popups().names(), (std::vector<std::string>{"Application Close", "Name"}));

  bool called = false;
  service.select_file({}, [&](ui::FileRetInfo&&) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_EQ(log->count("UIService Impl Not Currently Handling Select File", spdlog::level::err), 1u);

  service.save_workspace_ui("/tmp/ui");
  EXPECT_EQ(log->count("Saving Workspace for UI /tmp/ui"), 1u);
  service.enter_screen_only();
  for (const auto& menu : ui().host().menu_bar().menus()) EXPECT_FALSE(menu->is_enabled());
  service.leave_screen_only();
}

TEST_F(UiContextOnTheProgram, TheWindowsInputReachesTheUiUntilItGoes) {
  auto handler = std::make_shared<RecordingInputHandler>();
  auto other = second_ui(handler);
  EXPECT_EQ(handler->installs, 1);
  EXPECT_EQ(second_pipe->filters().size(), 1u);
  const auto forwarders = handler->installed;
  forwarders.on_key(input::Key_code::Escape, input::Key_action::Press);
  EXPECT_TRUE(ImGui::GetIO().KeysDown[56]) << "the second UI's context is the current one";
  other.reset();
  EXPECT_EQ(handler->installs, 2) << "the forwarders were replaced";
  // Forwarders still held by the window reach nothing: no character arrives
  // in the filter's context that stays with the pipe, nor in the editor's.
  imgui::ImFilter* left = ui_filter(*second_pipe);
  ASSERT_NE(left, nullptr);
  auto* left_context = std::any_cast<ImGuiContext*>(left->get_context());
  auto* editor_context = std::any_cast<ImGuiContext*>(filter()->get_context());
  const int editor_characters = editor_context->IO.InputQueueCharacters.Size;
  forwarders.on_char('x');
  handler->installed.on_char('x');
  EXPECT_EQ(left_context->IO.InputQueueCharacters.Size, 0);
  EXPECT_EQ(editor_context->IO.InputQueueCharacters.Size, editor_characters);
  // The filter stays with the pipe and draws nothing without its host: its
  // picture stays clear.
  backend::Screen screen;
  screen.size = {320, 200};
  const backend::Filter::PassTarget target = left->process(*app.main_window().camera, screen, {});
  ASSERT_EQ(target.colours.size(), 1u);
  screen.size = {0, 0};
  left->process(*app.main_window().camera, screen, {});  // waits for the pass and records none
  auto images = app.main_window().backend->device()->create_immediate_context()->read_texture(
      backend::ImageView{target.colours[0].get(), 0});
  ASSERT_FALSE(images.empty());
  const utils::Image<>& picture = *images.front();
  EXPECT_EQ(picture.meta.size, (utils::ImgSize{320, 200}));
  EXPECT_EQ(std::count(picture.data.begin(), picture.data.end(), std::uint8_t{0}),
            static_cast<std::ptrdiff_t>(picture.data.size()));
}

TEST_F(UiContextOnTheProgram, TheMainLoopDrawsTheUiEveryFrame) {
  auto& engine = app.controller().engine_controller();
  engine.run_frame();
  const int before = ImGui::GetFrameCount();
  for (int i = 0; i < 3; ++i) engine.run_frame();
  EXPECT_EQ(ImGui::GetFrameCount(), before + 3);
  EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 800.0f) << "the main window's size";
}

TEST_F(UiContextOnTheProgram, TheCloseQuestionIsAskedThroughTheUi) {
  app.controller().backend().close_button_triggered();
  app.controller().backend().close_button_triggered();
  EXPECT_EQ(ui().host().popups().names(), std::vector<std::string>{"Application Close"});
}

// What the editor keeps in its working folder: the font atlas images, the
// library's layout file and the full-screen layout file. Whatever holds one
// of their names when the editor starts is replaced by the file: a link or a
// second name of a file elsewhere is not written through, and a fifo is
// waited on neither when written nor when read.
enum class Planted { link, second_name, fifo };

struct PlantedCase {
  const char* file;
  Planted kind;
  const char* what;
};

void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.what << " at " << c.file; }

std::vector<PlantedCase> planted_cases() {
  std::vector<PlantedCase> cases;
  for (const char* file : {"Font_img.png", "Font_img_2.png", "Init_Settings.ini", "imgui.ini"}) {
    cases.push_back({file, Planted::link, "link"});
    cases.push_back({file, Planted::second_name, "second_name"});
    cases.push_back({file, Planted::fifo, "fifo"});
  }
  return cases;
}

class WorkingFolderFiles : public testing::TestWithParam<PlantedCase> {};

TEST_P(WorkingFolderFiles, TakeThePlaceOfWhatHeldTheirNames) {
  namespace fs = std::filesystem;
  const char* file = GetParam().file;
  const test::WorkingFolder working_folder;
  const test::TempFolder elsewhere;
  const fs::path victim = elsewhere.write("victim", "precious");
  const fs::path name = working_folder.path() / file;
  switch (GetParam().kind) {
    case Planted::link:
      fs::create_symlink(victim, name);
      break;
    case Planted::second_name:
      fs::create_hard_link(victim, name);
      break;
    case Planted::fifo:
      ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
      break;
  }
  const auto log = test::install_capturing_app_logger();

  // A start, frames, the full-screen layout entered and left, and the end:
  // each file is written and read where the editor does.
  const bool returned = test::returns_within_on_this_thread(std::chrono::seconds(60), name, [] {
    App app{"Working Folder Files Test"};
    auto& engine = app.controller().engine_controller();
    ImContextBase& host = app.controller().ui_context().host();
    engine.run_frame();
    engine.run_frame();
    host.enter_present_layout();
    engine.run_frame();
    host.exit_present_layout();
    engine.run_frame();
  });

  EXPECT_TRUE(returned) << "waited on the fifo at " << file;
  EXPECT_TRUE(test::read_text(victim) == "precious") << "written through " << file;
  EXPECT_EQ(fs::hard_link_count(victim), 1u);
  // Not read by name: a fifo left there would hold the test.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name))) << file << " is not put in place";
  EXPECT_EQ(log->count("Cannot write file", spdlog::level::err), 0u);
}

INSTANTIATE_TEST_SUITE_P(Planted, WorkingFolderFiles, testing::ValuesIn(planted_cases()), [](const auto& info) {
  std::string name = std::string(info.param.file) + "_" + info.param.what;
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
});

}  // namespace
}  // namespace corvan::k5
