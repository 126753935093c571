// The editor's presentation window end to end: a window filter on the
// editor pipe shows what the pipe renders, in a window of its own that
// closes with the editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "app/app.hpp"
#include "app/app_service_impl.hpp"
#include "engine/components/pipe_component.hpp"
#include "media/screen/win_capture.hpp"
#include "media_assets/ext_window_filter.hpp"
#include "support/log_capture.hpp"

namespace corvan::k5 {
namespace {

constexpr utils::ImgSize kWindowSize{320, 240};

bool presentation_window_listed() {
  const auto windows = screen::list_windows();
  return std::any_of(windows.begin(), windows.end(),
                     [](const screen::Window_pms& window) { return window.title == "Presentation Window"; });
}

class PresentationWindowTasks : public testing::Test {
 protected:
  void SetUp() override {
    sink = test::install_capturing_app_logger();
    app = std::make_unique<App>();
    service = std::make_unique<AppServiceImpl>(
        AppServiceImpl::ContextAccess{[this] { return &backend(); }, [] { return false; }, [](bool) {}});
  }
  void TearDown() override {
    service.reset();
    app.reset();
  }

  AppBackend& backend() { return app->controller().backend(); }
  std::shared_ptr<engine::PipeComponent> editor_pipe() {
    return backend().default_objects().pipe->get_component<engine::PipeComponent>();
  }
  ExtWindowFilter* window_filter() {
    for (backend::Filter* filter : editor_pipe()->filters())
      if (auto* window = dynamic_cast<ExtWindowFilter*>(filter)) return window;
    return nullptr;
  }
  // Renders editor frames until `done` holds or 10 s passed.
  bool render_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      app->controller().engine_controller().run_frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::shared_ptr<test::CapturingSink> sink;
  std::unique_ptr<App> app;
  std::unique_ptr<AppServiceImpl> service;
};

TEST_F(PresentationWindowTasks, TheWindowShowsTheEditorPipesPictureUntilTheEditorCloses) {
  service->action_tasks().modification().add_ext_window_filter(editor_pipe(), kWindowSize, true);
  ASSERT_NE(window_filter(), nullptr);
  ASSERT_TRUE(render_until(presentation_window_listed));

  // Read back as another program's window would be.
  auto window = screen::find_window(std::string("Presentation Window"));
  ASSERT_NE(window, nullptr);
  auto capture = window->capture();
  capture->start();
  utils::Image<> shown;
  const bool drawn = render_until([&] {
    utils::Image<> image = capture->grab();
    if (image.meta.size.width == 0) return false;
    shown = std::move(image);
    // Not one colour: the scene, not an empty back buffer.
    for (std::size_t i = 4; i < shown.data.size(); i += 4)
      if (!std::equal(shown.data.begin(), shown.data.begin() + 3, shown.data.begin() + i)) return true;
    return false;
  });
  EXPECT_TRUE(drawn) << "the window shows the rendered scene";
  EXPECT_EQ(shown.meta.size, kWindowSize);
  capture->stop();
  capture.reset();
  window.reset();

  // The pipe owns the filter: closing the editor ends the presenting task.
  service.reset();
  app.reset();
  EXPECT_FALSE(presentation_window_listed());
}

}  // namespace
}  // namespace corvan::k5
