// "Video Player" on the editor's own objects: the video objects it lists, its
// buttons driving a player, the sampling box, and the filter pop-ups it opens
// with the real plug-ins' filters.

#include <gtest/gtest.h>

#include "backend/device/sampler_manager.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/scene/material.hpp"
#include "backend/scene/material_manager.hpp"
#include "editor_fixture.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/video_player_component.hpp"
#include "fake_video_source.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"
#include "widget_test_support.hpp"
#include "widgets/filters/filter_list_file.hpp"
#include "widgets/filters/filter_popups.hpp"
#include "widgets/plugin_host/flt_creator.hpp"
#include "widgets/plugin_host/flt_loader.hpp"
#include "widgets/plugin_host/video_filter.hpp"
#include "widgets/video_player/video_player_ui.hpp"

namespace corvan::k5 {
namespace {

using nlohmann::json;

// Fixture: loads the real plug-ins into the test context's ImGui, gives the widget a filter
// creator built on that loader, and draws the widget; the tests then add video objects of their
// own.
class VideoPlayerWidget : public test::EditorFixture {
 protected:
  // loader_ is built from the plug-in folder before the body runs; load() needs the UI context's
  // ImGui, so it must happen before any frame is drawn.
  VideoPlayerWidget() : loader_(test::real_plugins_folder().string()) {
    log_ = test::install_capturing_app_logger();
    loader_.load(test::imgui_of(ui.context()));
    widget_ = make_widget<VideoPlayerUI>("Video Player");
    widget_->set_filter_creator(std::make_shared<FltCreator>(loader_));
    draw_ = drawing(*widget_);
  }
  // An object showing `player` through a video player component.
  std::shared_ptr<engine::IGameObject> add_video(const std::string& name,
                                                 const std::shared_ptr<test::FilterOnlyPlayer>& player,
                                                 const std::shared_ptr<engine::IGameObject>& parent = nullptr) {
    // With no parent given the object is added at the top of the scene.
    auto object = add_object(name, parent);
    object->add_component(std::make_shared<engine::VideoPlayerComponent>(player));
    return object;
  }

  std::shared_ptr<test::CapturingSink> log_;
  v_filter::FltLoader loader_;
  std::shared_ptr<VideoPlayerUI> widget_;
  std::function<void()> draw_;
};

TEST_F(VideoPlayerWidget, ListsVideoObjectsDepthFirstEveryTenthDraw) {
  auto player = std::make_shared<test::FilterOnlyPlayer>();
  auto group = add_object("Group");
  // "Deep" sits under "Group" yet is listed before "Top", which was added later at the top level:
  // the scene is walked depth-first.
  add_video("Deep", player, group);
  add_video("Top", player);
  ui.frame(draw_);
  ASSERT_EQ(widget_->video_objects().size(), 2u);
  EXPECT_EQ(widget_->video_objects()[0]->get_name(), "Deep");
  EXPECT_EQ(widget_->video_objects()[1]->get_name(), "Top");
  EXPECT_EQ(widget_->filter_panel_count(), 3u);

  // Added after the first draw. Draws 2 to 10 keep the old list; only the eleventh draw refreshes
  // it.
  add_video("Late", player);
  for (int draw = 2; draw <= 10; ++draw) ui.frame(draw_);
  EXPECT_EQ(widget_->video_objects().size(), 2u) << "the list is refreshed on the eleventh draw";
  ui.frame(draw_);
  EXPECT_EQ(widget_->video_objects().size(), 3u);
}

TEST_F(VideoPlayerWidget, TransportButtonsDriveThePlayer) {
  auto player = std::make_shared<test::FilterOnlyPlayer>();
  auto object = add_video("Screen Video", player);
  ui.settle(draw_);
  ASSERT_TRUE(ui.click("Play", draw_));
  ASSERT_TRUE(ui.click("Pause", draw_));
  ASSERT_TRUE(ui.click("Stop", draw_));
  // Each button calls the player exactly once, in the order clicked.
  EXPECT_EQ(player->calls, (std::vector<std::string>{"play", "pause", "stop"}));
  EXPECT_EQ(object->get_component<engine::VideoPlayerComponent>()->get_state(), 2);
}

// The chosen index is kept in range when objects go away, and an object that
// left the scene is not shown.
TEST_F(VideoPlayerWidget, AVanishedChoiceIsNeverUsed) {
  auto player = std::make_shared<test::FilterOnlyPlayer>();
  add_video("A", player);
  auto second = add_video("B", player);
  ui.frame(draw_);
  // Selecting "B", then removing it, leaves only "A"; after settling, the selection is clamped
  // back to 0.
  widget_->select(1);
  engine.scene.remove_object(second);
  ui.settle(draw_);
  EXPECT_EQ(widget_->video_objects().size(), 1u);
  EXPECT_EQ(widget_->selected(), 0);
  // An index far out of range also falls back to 0, and "Play" is still drawn for the one
  // remaining object.
  widget_->select(57);
  ui.settle(draw_);
  EXPECT_EQ(widget_->selected(), 0);
  EXPECT_TRUE(ui.drawn("Play"));
}

TEST_F(VideoPlayerWidget, FilterButtonsOpenTheirPopUpsAndImportsAreApplied) {
  auto player = std::make_shared<test::FilterOnlyPlayer>();
  add_video("Screen Video", player);
  ui.settle(draw_);
  ASSERT_TRUE(ui.click("Add Video Filter", draw_));
  ASSERT_TRUE(ui.click("Crop Filter 2", draw_));
  // Picking a filter in the add pop-up applies it to the player's source at once.
  ASSERT_EQ(player->source.filters().size(), 1u);

  ASSERT_TRUE(ui.click("Edit Filters", draw_));
  ui.settle(draw_);
  EXPECT_TRUE(ui.drawn("Crop Filter 2")) << "the filter list shows the filter";

  ASSERT_TRUE(ui.click("Export Filters", draw_));
  // Export opens exactly one pop-up; "Close" dismisses it, so the preset checks start with none
  // open.
  EXPECT_EQ(popups.names(), std::vector<std::string>{"Export File"});
  ASSERT_TRUE(ui.click("Close", draw_));

  // Presets need the service's preset folder; without one nothing opens.
  ASSERT_TRUE(ui.click("Load Preset", draw_));
  ASSERT_TRUE(ui.click("Save Preset", draw_));
  EXPECT_EQ(popups.size(), 0u);

  // An import that arrives is applied; a broken one is reported and changes nothing.
  ASSERT_TRUE(ui.click("Import Filters", draw_));
  EXPECT_EQ(popups.names(), std::vector<std::string>{"Load From File"});
  // The folder holds the import files that the fake chooser hands back.
  test::TempFolder folder;
  // A filter list file: the ID "Video Filters" and a list of flt_name and flt_data pairs.
  const json chroma_list = {{"ID", "Video Filters"},
                            {"filters",
                             {{{"flt_name", "Green Filter RGB 2"},
                               {"flt_data", {{"lower_color", {{"R", 0}, {"G", 9}, {"B", 0}}}, {"tolerance", 3}}}}}}};
  const auto file = folder.write("chroma.json", chroma_list.dump());
  ASSERT_TRUE(ui.click("Choose File", draw_));
  // The service's fake chooser is answered with the path, as if the user had picked it.
  service->answer_last_chooser(file.string());
  ASSERT_TRUE(ui.click("Load", draw_));
  ui.frame(draw_);
  ASSERT_EQ(player->source.filters().size(), 1u);
  // There was one crop filter before and there is one filter now, the imported one, so an import
  // replaces the player's list rather than adding to it.
  EXPECT_EQ(dynamic_cast<TVideoFilter*>(player->source.filters()[0])->name(), "Green Filter RGB 2");
  EXPECT_EQ(log_->count("Video Filters Read"), 1u);

  const auto before = player->source.filters();
  // No loaded plug-in offers a filter named "Blur", so this import cannot be applied.
  const json unknown = {{"ID", "Video Filters"}, {"filters", {{{"flt_name", "Blur"}, {"flt_data", json::object()}}}}};
  ASSERT_TRUE(ui.click("Import Filters", draw_));
  ASSERT_TRUE(ui.click("Choose File", draw_));
  service->answer_last_chooser(folder.write("unknown.json", unknown.dump()).string());
  ASSERT_TRUE(ui.click("Load", draw_));
  ui.frame(draw_);
  // The same filter pointers as before, and only the error pop-up is open.
  EXPECT_EQ(player->source.filters(), before);
  EXPECT_EQ(popups.names(), std::vector<std::string>{"Video Filters Not Applied"});
}

TEST_F(VideoPlayerWidget, SamplingBoxSwitchesBetweenPointAndLinear) {
  auto player = std::make_shared<test::FilterOnlyPlayer>();
  auto object = add_video("Screen Video", player);
  // A material whose diffuse texture is the video's texture; once it is on the object, the widget
  // shows the sampling box for it.
  auto materials = std::make_shared<engine::MaterialComponent>();
  backend::Material* material = engine.materials.create_material("default", "Video Material");
  backend::TextureDesc desc;
  desc.meta = utils::ImageMetaData({16, 16}, utils::pix::RGBA8);
  auto texture =
      engine::get_backend()->device()->create_immediate_context()->create_texture("Video Texture", desc, false);
  material->set_diffuse_texture(texture);
  materials->materials().push_back(material);
  object->add_component(materials);
  ui.settle(draw_);
  ASSERT_TRUE(ui.drawn("Clear Text on Transparent"));
  const auto sampler = material->sampler_for(texture);
  ASSERT_NE(sampler, nullptr) << "a sampler is made for the video's texture";
  // The sampler starts with mag_filter 1; one click switches it to point (0), and the next
  // switches it back.
  EXPECT_EQ(sampler->description().mag_filter, 1u);

  ASSERT_TRUE(ui.click("Clear Text on Transparent", draw_));
  auto point = sampler->description();
  EXPECT_EQ(point.mag_filter, 0u);
  EXPECT_EQ(point.min_filter, 0u);
  EXPECT_EQ(point.mipmap_mode, 0u);
  // Only the filter fields change; max_lod keeps the 0.25 the sampler was made with.
  EXPECT_EQ(point.max_lod, 0.25f) << "other fields stay";
  ASSERT_TRUE(ui.click("Clear Text on Transparent", draw_));
  EXPECT_EQ(sampler->description().mag_filter, 1u);
  EXPECT_EQ(sampler->description().min_filter, 1u);
  // mipmap_mode stays 0 in both settings.
  EXPECT_EQ(sampler->description().mipmap_mode, 0u);
}

}  // namespace
}  // namespace corvan::k5
