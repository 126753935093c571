// The video player's filter pop-ups and filter list panel, driven by clicks
// in UI frames, with the real plug-ins' panels drawing into the same frame.

#include "widgets/filters/filter_popups.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fake_app_service.hpp"
#include "fake_video_source.hpp"
#include "support/temp_folder.hpp"
#include "ui/popups/popup.hpp"
#include "ui_driver.hpp"
#include "widget_test_support.hpp"
#include "widgets/filters/filter_list_file.hpp"
#include "widgets/filters/preset_popups.hpp"
#include "widgets/plugin_host/flt_creator.hpp"
#include "widgets/plugin_host/flt_loader.hpp"

namespace corvan::k5 {
namespace {

using nlohmann::json;

using test::read_text;

// The real plug-ins are loaded into the driver's ImGui context, so their panels draw into the same
// frames the driver runs.
class FilterPopUps : public testing::Test {
 protected:
  // Members are initialised in declaration order. loader_ is built before creator_ uses it, and
  // service_ before popups_ takes it.
  FilterPopUps() : loader_(test::real_plugins_folder().string()) {
    app_log_ = test::install_capturing_app_logger();
    loader_.load(test::imgui_of(ui_.context()));
    panels_ = creator_->create_filter_uis();
  }

  template <class PopUp>
  PopUp* add(std::unique_ptr<PopUp> popup) {
    // The raw pointer is taken before ownership moves into popups_. It is valid only while the
    // pop-up stays open. Settling runs frames so the pop-up is drawn before the test clicks in it.
    PopUp* raw = popup.get();
    popups_.add_popup(std::move(popup));
    ui_.settle(draw_popups_);
    return raw;
  }

  std::shared_ptr<test::CapturingSink> app_log_;
  test::UiDriver ui_;
  v_filter::FltLoader loader_;
  std::shared_ptr<vid::IFltCreator> creator_ = std::make_shared<FltCreator>(loader_);
  vid::FilterPanels panels_;
  std::shared_ptr<test::FakeAppService> service_ = std::make_shared<test::FakeAppService>();
  PopupContext popups_{service_};
  std::function<void()> draw_popups_ = [this] { popups_.draw_popups(); };
  test::TempFolder folder_;
};

TEST_F(FilterPopUps, ExportChoosesAFolderAndWritesTheList) {
  const json list = {{"ID", "Video Filters"}};
  auto* popup = add(std::make_unique<SaveFiltersPopUp>(list));
  EXPECT_EQ(popup->file_name().view(), "video_filters.json");

  ASSERT_TRUE(ui_.click("Choose Location", draw_popups_));
  // Choosing a location asks the service for a folder chooser. It is not a file picker and has no
  // extension filter.
  ASSERT_EQ(service_->requests.size(), 1u);
  EXPECT_EQ(service_->requests[0].title, "Destination Directory");
  EXPECT_FALSE(service_->requests[0].pick_file);
  EXPECT_TRUE(service_->requests[0].extensions.empty());
  EXPECT_EQ(service_->requests[0].file_type, 1);

  // A path longer than the field is cut to fit it; a later, shorter one replaces it whole.
  service_->answer_last_chooser(std::string(400, 'x'));
  ui_.frame(draw_popups_);
  EXPECT_EQ(popup->folder().view(), std::string(299, 'x'));
  service_->answer_last_chooser(folder_.path().string());
  ui_.frame(draw_popups_);
  EXPECT_EQ(popup->folder().view(), folder_.path().string());

  // The file holds the list dumped with an indent of 4, plus a trailing newline. After writing,
  // the pop-up removes itself.
  ASSERT_TRUE(ui_.click("Save", draw_popups_));
  EXPECT_EQ(read_text(folder_ / "video_filters.json"), list.dump(4) + "\n");
  EXPECT_EQ(popups_.size(), 0u) << "the pop-up closes after writing";
}

TEST_F(FilterPopUps, ExportRefusesWhatItCannotWrite) {
  SaveFiltersPopUp popup(json{{"ID", "Video Filters"}});
  // check returns the key of the first warning that applies, or nullptr when the entry is
  // accepted. The folder is checked before the file name, so a missing folder is reported first.
  EXPECT_STREQ(popup.check(), "Save Folder Empty Warning");
  popup.folder().assign((folder_ / "missing").string());
  EXPECT_STREQ(popup.check(), "No Write Permission Warning");
  popup.folder().assign(folder_.path().string());
  // A name is refused when it is empty, lacks a lowercase .json ending, or points into another
  // folder. "v1..2.json" passes because its dots sit inside a single name.
  const std::pair<const char*, const char*> names[] = {
      {"", "FileName Empty Warning"},
      {"list.txt", "FileName Verification Warning"},
      {"list.JSON", "FileName Verification Warning"},
      {"../list.json", "FileName Verification Warning"},
      {"sub/list.json", "FileName Verification Warning"},
      {"..", "FileName Verification Warning"},
      {"v1..2.json", nullptr},
  };
  for (const auto& [name, warning] : names) {
    popup.file_name().assign(name);
    EXPECT_STREQ(popup.check(), warning) << name;
  }
  popup.file_name().assign("list.txt");
  popup.check();
  EXPECT_EQ(popup.message(), "Only .json  files are supported. Change Filename");

  // Clicking "Save" with a refused name keeps the pop-up open and writes nothing.
  auto* open = add(std::make_unique<SaveFiltersPopUp>(json{{"ID", "Video Filters"}}));
  open->folder().assign(folder_.path().string());
  open->file_name().assign("../escape.json");
  ASSERT_TRUE(ui_.click("Save", draw_popups_));
  EXPECT_EQ(popups_.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder_.path().parent_path() / "escape.json"));
  // "OK" dismisses the warning, and "Close" then closes the pop-up itself.
  ASSERT_TRUE(ui_.click("OK", draw_popups_)) << "the warning shows";
  ASSERT_TRUE(ui_.click("Close", draw_popups_));
  EXPECT_EQ(popups_.size(), 0u);
}

// "OK" saves and closes the pop-up whatever happened: a failure is told in a
// notification, not in a warning that holds the modal open with "OK" retrying.
TEST_F(FilterPopUps, SavePresetClosesAfterEachAttemptAndReportsAFailure) {
  std::filesystem::create_directory(folder_ / "taken");
  // A file named filter_presets takes the place of the folder the preset would be created in, so
  // creating that folder fails.
  folder_.write("taken/filter_presets", "a file where the preset folder belongs");
  struct Case {
    const char* what;
    std::filesystem::path folder;
    const char* name;
    bool with_creator;
    const char* logged;
  };
  const Case cases[] = {
      {"preset folder taken by a file", folder_ / "taken", "Talk", true, "Cannot create"},
      {"name leaving its folder", folder_.path(), "../x", true, "must not name another folder"},
      {"name of a folder", folder_.path(), "..", true, "must not name another folder"},
      {"no folder", folder_ / "missing", "Talk", true, "No Directory at"},
      {"no filters", folder_.path(), "Talk", false, "Flt Handle Not Set"},
  };
  for (const Case& c : cases) {
    // Each case gets its own PopupContext, so names() lists only that attempt's report.
    PopupContext popups(service_);
    const std::function<void()> draw = [&popups] { popups.draw_popups(); };
    auto popup = std::make_unique<SavePresetUI>(vid::VideoObjects{}, c.folder.string());
    if (c.with_creator) popup->set_filter_creator(creator_);
    popup->set_popups(&popups);
    popup->preset_name().assign(c.name);
    popups.add_popup(std::move(popup));
    ui_.settle(draw);
    ASSERT_TRUE(ui_.click("OK", draw)) << c.what;
    ui_.settle(draw);
    EXPECT_EQ(popups.names(), std::vector<std::string>{"Preset Not Saved"}) << c.what;
    EXPECT_GE(app_log_->count_containing(c.logged), 1u) << c.what;
  }
  // The name "../x" must not have written a file outside the folder given.
  EXPECT_FALSE(std::filesystem::exists(folder_.path().parent_path() / "x.json"));

  // With empty VideoObjects, the saved preset is an empty JSON array.
  auto popup = std::make_unique<SavePresetUI>(vid::VideoObjects{}, folder_.path().string());
  popup->set_filter_creator(creator_);
  popup->set_popups(&popups_);
  popup->preset_name().assign("v1..2");
  add(std::move(popup));
  ASSERT_TRUE(ui_.click("OK", draw_popups_));
  ui_.settle(draw_popups_);
  EXPECT_EQ(popups_.size(), 0u) << "a saved preset closes without a report";
  EXPECT_EQ(read_text(folder_ / "filter_presets" / "v1..2.json"), "[]");
}

TEST_F(FilterPopUps, ImportHandsAValidListToTheWidget) {
  auto event = std::make_shared<UIEvent<json>>();
  auto* popup = add(std::make_unique<LoadFiltersPopUp>(event));
  ASSERT_TRUE(ui_.click("Choose File", draw_popups_));
  ASSERT_EQ(service_->requests.size(), 1u);
  EXPECT_EQ(service_->requests[0].title, "Choose Filters File");
  EXPECT_TRUE(service_->requests[0].pick_file);
  EXPECT_EQ(service_->requests[0].extensions, std::vector<std::string>{".json"});
  EXPECT_EQ(service_->requests[0].file_type, 4);

  // A broken file is refused in the pop-up, which stays open.
  service_->answer_last_chooser(folder_.write("broken.json", "[1, 2").string());
  ui_.frame(draw_popups_);
  ASSERT_TRUE(ui_.click("Load", draw_popups_));
  // A refused file leaves the event's future unset.
  EXPECT_FALSE(event->future()->has_value());
  EXPECT_EQ(popups_.size(), 1u);
  EXPECT_NE(popup->message().find("not valid JSON"), std::string::npos) << popup->message();
  ASSERT_TRUE(ui_.click("OK", draw_popups_));

  // A folder passes as a path but is refused as not being a regular file.
  popup->file().assign(folder_.path().string());
  EXPECT_STREQ(popup->check(), "File Verification Warning");
  EXPECT_EQ(popup->message(), folder_.path().string() + " is not a regular file");

  const json list = {{"ID", "Video Filters"}, {"filters", json::array()}};
  popup->file().assign(folder_.write("good.json", list.dump()).string());
  // A valid file hands its parsed content to the event, and the pop-up closes.
  ASSERT_TRUE(ui_.click("Load", draw_popups_));
  ASSERT_TRUE(event->future()->has_value());
  EXPECT_EQ(event->future()->get(), list);
  EXPECT_EQ(popups_.size(), 0u);
}

TEST_F(FilterPopUps, CancelledImportNeverAnswers) {
  auto event = std::make_shared<UIEvent<json>>();
  add(std::make_unique<LoadFiltersPopUp>(event));
  ASSERT_TRUE(ui_.click("Cancel", draw_popups_));
  EXPECT_EQ(popups_.size(), 0u);
  EXPECT_FALSE(event->future()->has_value());
  // A chooser answering after the pop-up is gone changes nothing.
  add(std::make_unique<LoadFiltersPopUp>(event));
  ASSERT_TRUE(ui_.click("Choose File", draw_popups_));
  ASSERT_TRUE(ui_.click("Cancel", draw_popups_));
  // The chooser is answered after its pop-up has been cancelled.
  service_->answer_last_chooser("/somewhere.json");
  ui_.frame(draw_popups_);
  EXPECT_FALSE(event->future()->has_value());
}

TEST_F(FilterPopUps, TheChosenKindIsAppendedToTheSource) {
  auto player = std::make_shared<test::FilterOnlyPlayer>();
  player->source.add_filter(creator_->create_filter("Crop Filter"));
  add(std::make_unique<VideoFiltersPopUp>(&panels_, creator_, player));
  // Kinds are listed from the loaded plug-ins, including the kind already in the source.
  for (const char* kind : {"Crop Filter", "Crop Filter 2", "Green Filter RGB 2"}) EXPECT_TRUE(ui_.drawn(kind)) << kind;
  ASSERT_TRUE(ui_.click("Green Filter RGB 2", draw_popups_));
  EXPECT_EQ(popups_.size(), 0u);
  const auto filters = player->source.filters();
  ASSERT_EQ(filters.size(), 2u);
  // The new filter is appended after the existing one and starts enabled.
  EXPECT_EQ(dynamic_cast<TVideoFilter*>(filters[1])->name(), "Green Filter RGB 2");
  EXPECT_TRUE(dynamic_cast<TVideoFilter*>(filters[1])->is_enabled());
  EXPECT_EQ(app_log_->count("Added Filter Green Filter RGB 2", spdlog::level::info), 1u);

  // Without a creator nothing is added.
  add(std::make_unique<VideoFiltersPopUp>(&panels_, nullptr, player));
  // Without a creator, choosing a kind only logs a warning.
  ASSERT_TRUE(ui_.click("Crop Filter", draw_popups_));
  EXPECT_EQ(player->source.filters().size(), 2u);
  EXPECT_EQ(app_log_->count("Flt Handle Not Set", spdlog::level::warn), 1u);

  // The player going away closes the pop-up instead of adding to a dead source.
  add(std::make_unique<VideoFiltersPopUp>(&panels_, creator_, player));
  // Dropping the last reference to the player makes the next frame close the pop-up.
  player.reset();
  ui_.frame(draw_popups_);
  EXPECT_EQ(popups_.size(), 0u);
}

// Two filters of one kind each get their own header, panel, box and button.
TEST_F(FilterPopUps, TheFilterListEditsEachFilterOnItsOwn) {
  test::FilterOnlySource source;
  auto* first = source.add_filter(creator_->create_filter("Crop Filter"));
  // A filter of another kind sits between the two crop filters.
  auto* chroma = source.add_filter(creator_->create_filter("Green Filter RGB 2"));
  auto* second = source.add_filter(creator_->create_filter("Crop Filter"));
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 880));
    ImGui::Begin("Video Player");
    vid::draw_filter_list(&source, panels_);
    ImGui::End();
  };
  ui_.settle(draw);
  // Panels and their buttons are drawn only under an open header.
  EXPECT_FALSE(ui_.drawn("Enable")) << "headers start closed";
  ASSERT_TRUE(ui_.click("Crop Filter", draw, 1));
  ASSERT_TRUE(ui_.drawn("Enable"));
  ASSERT_TRUE(ui_.click("Enable", draw));
  EXPECT_TRUE(dynamic_cast<TVideoFilter*>(first)->is_enabled());
  EXPECT_FALSE(dynamic_cast<TVideoFilter*>(second)->is_enabled());
  EXPECT_EQ(app_log_->count("Filter Crop Filter State Enabled false", spdlog::level::info), 1u);

  ASSERT_TRUE(ui_.click("Remove Filter", draw));
  // Removing a filter leaves the other two in their order.
  EXPECT_EQ(source.filters(), (std::vector<media::IVideoSource::IFilter*>{first, chroma}));
  ui_.frame(draw);
  // After the removal no header is open, so no "Remove Filter" button is drawn.
  EXPECT_FALSE(ui_.drawn("Remove Filter")) << "the other headers stay closed";
}

}  // namespace
}  // namespace corvan::k5
