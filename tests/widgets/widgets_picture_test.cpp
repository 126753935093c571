// The three widgets drawn through the program's UI renderer into a texture
// and read back: what a presenter sees. With UI_TEST_SNAPSHOTS naming a
// folder the picture is kept there as "widgets.png".

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "backend/device/pipeline_manager.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/graph/shader_loader.hpp"
#include "editor_fixture.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/pipe_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/video_player_component.hpp"
#include "fake_video_source.hpp"
#include "foundation/image_files.hpp"
#include "ui/backend/im_filter_parts.hpp"
#include "widget_test_support.hpp"
#include "widgets/camera_move/camera_move_widget.hpp"
#include "widgets/plugin_host/flt_creator.hpp"
#include "widgets/plugin_host/flt_loader.hpp"
#include "widgets/screen_display/screen_display.hpp"
#include "widgets/plugin_host/video_filter.hpp"
#include "widgets/video_player/video_player_ui.hpp"

namespace corvan::k5 {
namespace {

class WidgetsPicture : public test::EditorFixture {
 protected:
  // The loader reads the plug-ins of the build folder and hands them the test's UI context with
  // its allocators; the shader entry is looked up by name and may be empty, which the test checks
  // before anything uses it.
  WidgetsPicture() : loader_(test::real_plugins_folder().string()) {
    backend::Device& device = *engine::get_backend()->device();
    auto shaders = shader_loader::create_file_shader_loader("resources/materials.json", device);
    entry_ = shaders->find_shader("Custom 2D Texture");
    loader_.load(test::imgui_of(ui.context()));
  }

  // Made once, on the first call: the viewport takes the size of that call, and every later call
  // returns the same pipeline whatever size it passes. Needs `entry_` to hold a shader.
  std::shared_ptr<backend::GraphicsPipeline> pipeline(const utils::ImgSize& size) {
    if (!pipeline_) {
      backend::PipelineDesc desc;
      desc.attributes = entry_->attributes;
      desc.viewports = {backend::Viewport{0, 0, static_cast<std::uint32_t>(size.width),
                                          static_cast<std::uint32_t>(size.height), 0.0f, 1.0f}};
      desc.shader = entry_->shader;
      pipeline_ = engine::get_backend()->device()->create_immediate_context()->create_pipeline(desc);
    }
    return pipeline_;
  }

  std::optional<shader_loader::ShaderEntry> entry_;
  std::shared_ptr<backend::GraphicsPipeline> pipeline_;
  v_filter::FltLoader loader_;
};

TEST_F(WidgetsPicture, TheWidgetsAsThePresenterSeesThem) {
  ASSERT_TRUE(entry_ && entry_->shader) << "no \"Custom 2D Texture\" in resources/materials.json";
  // The display size matches the 1280 x 900 target acquired below and the three places, which
  // together cover it exactly.
  ImGui::GetIO().DisplaySize = ImVec2(1280, 900);

  // A camera feeding a texture screen, and an object playing video with filters.
  auto camera = add_object("Stage Camera");
  auto camera_component = std::make_shared<engine::CameraComponent>(320, 200);
  camera->add_component(camera_component);
  auto screen = add_object("Stage Screen");
  auto screen_component = std::make_shared<engine::ScreenComponent>(1600.0f, 900.0f);
  screen->add_component(screen_component);
  // The pipe joins the camera to the screen, so the screen's record is the one the display widget
  // shows.
  add_object("Stage Pipe")->add_component(std::make_shared<engine::PipeComponent>(camera_component, screen_component));
  backend::TextureDesc desc;
  desc.meta = utils::ImageMetaData({16, 9}, utils::pix::RGBA8);
  auto context = engine::get_backend()->device()->create_immediate_context();
  auto picture = context->create_texture("Stage Picture", desc, false);
  // Every pixel gets (20, 160, 150, 255), four bytes at a time; the count below looks for exactly
  // these values.
  utils::Image<> teal({16, 9}, utils::pix::RGBA8);
  for (std::size_t i = 0; i < teal.data.size(); i += 4)
    teal.data[i] = 20, teal.data[i + 1] = 160, teal.data[i + 2] = 150, teal.data[i + 3] = 255;
  context->update_texture(picture, teal);
  // The screen's output is this teal picture, which the display panel is expected to draw.
  screen_component->get_record().set_output_texture(picture);
  auto player = std::make_shared<test::FilterOnlyPlayer>();
  add_object("Slides Window")->add_component(std::make_shared<engine::VideoPlayerComponent>(player));

  auto display = make_widget<ScreenDisplay>("Screen Display");
  auto cameras = make_widget<CameraMove2Widget>("Camera Move Widget");
  auto video = make_widget<VideoPlayerUI>("Video Player");
  // This creator only makes the two filters below; the video panel gets its own creator over the
  // same loader.
  FltCreator creator(loader_);
  video->set_filter_creator(std::make_shared<FltCreator>(loader_));
  player->source.add_filter(creator.create_filter("Crop Filter 2"));
  player->source.add_filter(creator.create_filter("Green Filter RGB 2"));
  cameras->select_camera(camera);
  // Each pass names the camera's current point and stores it, giving three points; `go_to(1)` then
  // moves to the one at index 1.
  for (const char* name : {"Opening", "Desk close-up", "Audience"}) {
    cameras->position_name().assign(name);
    cameras->add_current_point();
  }
  cameras->go_to(1);

  // `ImGuiCond_Always` forces the place every frame, so settling and clicking cannot move or
  // resize a window away from the areas the checks read.
  const auto place = [](float x, float y, float w, float h) {
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Always);
  };
  const auto draw = [&] {
    place(0, 0, 640, 400);
    display->draw();
    place(0, 400, 640, 500);
    cameras->draw();
    place(640, 0, 640, 900);
    video->draw();
    // Popups are drawn after the windows, in the same frame, so one opened by a click shows on
    // top.
    popups.draw_popups();
  };
  // The layout settles first so the buttons exist where the clicks look for them; the two clicks
  // open the filter editor and pick the crop filter, so the picture shows that editor.
  ui.settle(draw);
  ASSERT_TRUE(ui.click("Edit Filters", draw));
  ASSERT_TRUE(ui.click("Crop Filter 2", draw));

  imgui::FilterExec exec([this](const utils::ImgSize& size) { return pipeline(size); },
                         engine::get_backend()->device());
  imgui::RenderTargets targets;
  // Only this last frame is recorded and run into the target; `wait` must finish before the
  // texture is read back.
  ui.frame(draw);
  auto [colour, depth] = targets.acquire(*engine::get_backend()->device(), 1280, 900);
  exec.execute(colour, depth);
  exec.wait();
  auto images = context->read_texture(backend::ImageView{colour.get(), 0});
  ASSERT_EQ(images.size(), 1u);
  const utils::Image<>& image = *images.front();
  if (const char* folder = std::getenv("UI_TEST_SNAPSHOTS"))
    utils::write_png(std::string(folder) + "/widgets.png", image);

  // The screen's teal picture is in the display; the panels drew their windows.
  const auto at = [&](std::uint64_t x, std::uint64_t y) { return image.data.data() + y * image.meta.row_step + x * 4; };
  // The area searched is 600 x 340 = 204,000 pixels inside the display's place, so more than
  // 100,000 teal pixels means the picture fills about half of it or more.
  int teal_pixels = 0;
  for (std::uint64_t y = 40; y < 380; ++y)
    for (std::uint64_t x = 20; x < 620; ++x) {
      // A pixel's address is its row times the row step in bytes plus four bytes per column.
      const std::uint8_t* p = at(x, y);
      teal_pixels += p[0] == 20 && p[1] == 160 && p[2] == 150;
    }
  EXPECT_GT(teal_pixels, 100000);
  // Each panel covers its place with its window and draws contents on it:
  // (almost) no pixel of its place is left clear, and it holds more than the
  // window's background colour.
  struct Panel {
    const char* name;
    std::uint64_t x, y, width, height;
  };
  for (const Panel& panel : {Panel{"Screen Display", 0, 0, 640, 400}, Panel{"Camera Move Widget", 0, 400, 640, 500},
                             Panel{"Video Player", 640, 0, 640, 900}}) {
    SCOPED_TRACE(panel.name);
    std::uint64_t clear = 0;
    std::set<std::uint32_t> colours;
    for (std::uint64_t y = panel.y; y < panel.y + panel.height; ++y)
      for (std::uint64_t x = panel.x; x < panel.x + panel.width; ++x) {
        const std::uint8_t* p = at(x, y);
        // A pixel counts as clear when its alpha is zero; the colour key packs only red, green and
        // blue into 24 bits, so alpha does not split colours.
        clear += p[3] == 0;
        colours.insert(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16);
      }
    // Under 1% left clear: for the display's 640 x 400 place that is fewer than 2,560 pixels.
    EXPECT_LT(clear, panel.width * panel.height / 100);
    EXPECT_GT(colours.size(), 10u);
  }
}

}  // namespace
}  // namespace corvan::k5
