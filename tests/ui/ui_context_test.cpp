// The UI context on the program's real objects: the UI back end filter joins
// the main window's pipe, a frame of the whole UI renders through the back
// end's own "Custom 2D Texture" pipeline, the UI service queues its boxes,
// and the window's input is routed to the UI and cut off when the UI goes.

#include "ui/context/ui_context.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>

#include "app/app.hpp"
#include "app/file_select.hpp"
#include "backend/scene/camera.hpp"
#include "backend/scene/render_backend.hpp"
#include "backend/scene/screen.hpp"
#include "backend/scene/transform_pipe.hpp"
#include "plugins/contract/plugin.hpp"
#include "support/log_capture.hpp"
#include "ui/backend/im_filter.hpp"
#include "ui/context/im_context_base.hpp"
#include "ui/context/input_handler.hpp"
#include "ui/context/ui_service.hpp"
#include "ui/menus/standard_menus.hpp"
#include "ui_gpu_fixture.hpp"
#include "workspace/video_filter_service.hpp"

namespace corvan::k5 {
namespace {

// The main window through the application's window service, keeping the
// last set of callbacks for the test.
class WindowInputHandler final : public ui_context::InputHandler {
 public:
  explicit WindowInputHandler(IWindowService& window) : window_(window) {}
  void set_input_callbacks(const backend::SurfaceInputcallbacks& callbacks) override {
    installed = callbacks;
    ++installs;
    window_.set_input_callbacks(callbacks);
  }
  bool is_full_screen() override { return window_.is_full_screen(); }
  void set_full_screen(bool full) override { window_.set_full_screen(full); }

  backend::SurfaceInputcallbacks installed;
  int installs = 0;

 private:
  IWindowService& window_;
};

class UiContextOnTheProgram : public testing::Test {
 protected:
  UiContextOnTheProgram() {
    handler = std::make_shared<WindowInputHandler>(app.controller().window());
    ui = std::make_unique<UIContext>(UIContextInfo{app.main_window().pipe, &app.controller().backend(), handler});
  }
  ~UiContextOnTheProgram() override { ui.reset(); }

  imgui::ImFilter* filter() {
    for (backend::Filter* candidate : app.main_window().pipe->filters())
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

  std::shared_ptr<test::CapturingSink> log = test::install_capturing_app_logger();
  App app{"UI Context Test"};
  std::shared_ptr<WindowInputHandler> handler;
  std::unique_ptr<UIContext> ui;
};

TEST_F(UiContextOnTheProgram, TheFilterJoinsThePipeAndDrawsTheMenuBar) {
  ASSERT_NE(filter(), nullptr);
  EXPECT_EQ(app.main_window().pipe->filters().back(), filter()) << "appended after the selection filter";
  EXPECT_EQ(handler->installs, 1);
  EXPECT_TRUE(std::filesystem::exists("Font_img.png"));

  frame();
  const utils::Image<> bar = read(frame());
  // The menu bar is black and spans the top; its labels are white.
  EXPECT_EQ(test::pixel_at(bar, 790, 8), (test::Rgba{0, 0, 0, 255}));
  EXPECT_GT(test::count_near(bar, 0, 0, 200, 20, test::Rgba{255, 255, 255, 0}, 40), 20);
  EXPECT_EQ(test::pixel_at(bar, 400, 300)[3], 0) << "the UI leaves the rest of the window clear";

  ui->host().popups().add_popup(std::make_unique<AboutPopUp>());
  frame();  // a new pop-up is laid out, hidden, in its first frame
  const utils::Image<> about = read(frame());
  test::snapshot(about, "ui_program_frame.png");
  // The About box's title bar in the middle of the window (the dimming
  // behind a modal fades in with time, so it is not checked).
  EXPECT_GT(test::count_near(about, 200, 200, 600, 400, test::Rgba{38, 38, 38, 0}, 2), 1000);
}

TEST_F(UiContextOnTheProgram, PluginSerializersAreRegisteredAndClearedWithTheUi) {
  auto& registry = app.controller().backend().filter_parsers();
  const auto plugins = ui->host().plugin_loader().filter_plugins();
  ASSERT_EQ(plugins.size(), 3u) << "the three plug-ins beside the program";
  for (auto* plugin : plugins) EXPECT_TRUE(registry.find_serializer(plugin->create_serializer()->name()));
  const std::string name = plugins[0]->create_serializer()->name();
  ui.reset();
  EXPECT_FALSE(registry.find_serializer(name));
}

TEST_F(UiContextOnTheProgram, TheUiServiceQueuesBoxesAndAsksTheCloseQuestionOnce) {
  ui::IService& service = ui->ui_service();
  service.show_notification({"Application Close", "Do you want to close the Application?", "Yes", "No"}, [](bool) {});
  service.show_notification({"Application Close", "Do you want to close the Application?", "Yes", "No"}, [](bool) {});
  service.show_input_box({"Name", {{"First", 0}}, "OK", std::nullopt}, [](const std::vector<std::string>&) {});
  EXPECT_EQ(ui->host().popups().names(), (std::vector<std::string>{"Application Close", "Name"}));

  bool called = false;
  service.select_file({}, [&](ui::FileRetInfo&&) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_EQ(log->count("UIService Impl Not Currently Handling Select File", spdlog::level::err), 1u);

  service.save_workspace_ui("/tmp/ui");
  EXPECT_EQ(log->count("Saving Workspace for UI /tmp/ui"), 1u);
  service.enter_screen_only();
  for (const auto& menu : ui->host().menu_bar().menus()) EXPECT_FALSE(menu->is_enabled());
  service.leave_screen_only();
}

TEST_F(UiContextOnTheProgram, TheWindowsInputReachesTheUiUntilItGoes) {
  const auto forwarders = handler->installed;
  forwarders.on_key(input::Key_code::Escape, input::Key_action::Press);
  EXPECT_TRUE(ImGui::GetIO().KeysDown[56]);
  ui.reset();
  EXPECT_EQ(handler->installs, 2) << "the forwarders were replaced";
  // Forwarders still held by the window reach nothing.
  forwarders.on_char('x');
  handler->installed.on_char('x');
  // The filter stays with the pipe and draws nothing without its host.
  frame();
}

}  // namespace
}  // namespace corvan::k5
