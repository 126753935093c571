// A filter's settings changed through its panel in the filter list reach the
// video source as a change, whatever item of the panel the user worked: the
// source then shows its last frame through the changed filter.

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <map>
#include <string>

#include "fake_video_source.hpp"
#include "ui_driver.hpp"
#include "widgets/filters/filter_popups.hpp"
#include "widgets/plugin_host/video_filter.hpp"

namespace corvan::k5 {
namespace {

// The filter leaves frames untouched. Its four fields are the values the panel edits, and the test
// compares them before and after an action to tell whether the panel changed anything. presses
// counts how often "Reset" was pressed.
class SettingsFilter final : public v_filter::ImageFilter {
 public:
  void process(v_filter::FrameImage&) override {}
  int level = 10;
  int offset = 0;
  int choice = 0;
  int presses = 0;
};

// A panel with the kinds of items the filter plug-ins' panels draw; it notes
// where it drew each one.
class SettingsPanel final : public v_filter::TFilterExecUI<SettingsFilter> {
 public:
  std::string name() const override { return "Settings Filter"; }
  // Each item is noted right after it is drawn because GetItemRectMin and GetItemRectMax read the
  // last item drawn. Moving a note call away from its item records another item's rectangle. The
  // choices "First" and "Second" are noted only in frames where the combo list is open.
  void exec(SettingsFilter* filter) override {
    ImGui::TextUnformatted("Values of the filter");
    note("Text");
    ImGui::SliderInt("Level", &filter->level, 0, 100);
    note("Level");
    ImGui::DragInt("Offset", &filter->offset);
    note("Offset");
    if (ImGui::Button("Reset", ImVec2(90, 26))) filter->presses++;
    note("Reset");
    const char* choices[] = {"First", "Second"};
    if (ImGui::BeginCombo("Choice", choices[filter->choice])) {
      for (int i = 0; i < 2; ++i) {
        if (ImGui::Selectable(choices[i], i == filter->choice)) filter->choice = i;
        note(choices[i]);
      }
      ImGui::EndCombo();
    }
    note("Choice");
  }
  // drawn.at throws std::out_of_range for an item not yet drawn, so the panel must have been drawn
  // with its header open first. For example, min (10, 20) and max (110, 46) give (60, 33).
  ImVec2 centre(const std::string& item) const {
    const auto& [min, max] = drawn.at(item);
    return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
  }
  // Each frame overwrites the rectangle of every item it draws. Rectangles of combo choices stay
  // after the list closes, holding where they were last drawn.
  std::map<std::string, std::pair<ImVec2, ImVec2>> drawn;

 private:
  void note(const std::string& item) { drawn[item] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }
};

// What the user does in the open panel.
struct Edit {
  const char* name;
  // The action gets the driver to run frames, the panel to find where items were drawn, and the
  // draw function each frame must call.
  std::function<void(test::UiDriver&, const SettingsPanel&, const std::function<void()>&)> act;
  bool edits_panel;  // a value of the panel changes
  bool told;         // the source hears of a change
};

void press_at(test::UiDriver& ui, ImVec2 point, const std::function<void()>& draw) { ui.click_at(point, draw); }

class PanelEdits : public testing::TestWithParam<Edit> {};

TEST_P(PanelEdits, ReachTheSourceAsAChangeOfItsFilters) {
  test::UiDriver ui;
  test::FilterOnlySource source;
  // The raw pointer stays usable after ownership passes into the TVideoFilter that the source
  // holds, as long as the source lives. The test reads the filter's fields through it.
  auto* filter = new SettingsFilter;
  source.add_filter(std::make_unique<TVideoFilter>("Settings Filter", std::unique_ptr<v_filter::ImageFilter>(filter)));
  vid::FilterPanels panels;
  panels.push_back(std::make_unique<SettingsPanel>());
  // FilterPanels holds base-class pointers. The front one is the SettingsPanel pushed just above.
  auto& panel = static_cast<SettingsPanel&>(*panels.front());
  // The window's fixed position and size keep each item at the same place from frame to frame, so
  // rectangles noted in one frame can be clicked in the next.
  const std::function<void()> draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 880));
    ImGui::Begin("Video Player");
    vid::draw_filter_list(&source, panels);
    ImGui::End();
  };
  // Clicking the header opens it. Settling lets the panel draw, so drawn holds every item before
  // an action looks them up.
  ASSERT_TRUE(ui.click("Settings Filter", draw)) << "the filter's header opens";
  ui.settle(draw);
  ASSERT_TRUE(ui.drawn("Enable"));
  // The change count and the filter's values are taken after the header opened, so opening it is
  // not counted as an edit.
  const int before = source.settings_changes;
  const SettingsFilter was = *filter;

  GetParam().act(ui, panel, draw);
  ui.settle(draw);
  const bool edited = filter->level != was.level || filter->offset != was.offset || filter->choice != was.choice ||
                      filter->presses != was.presses;
  EXPECT_EQ(edited, GetParam().edits_panel) << "what the user did in the panel";
  if (GetParam().told)
    EXPECT_GT(source.settings_changes, before);
  else
    EXPECT_EQ(source.settings_changes, before);
}

// Each case's name becomes the test's name. The two flags are what the panel values and the
// source's change count must show afterwards.
INSTANTIATE_TEST_SUITE_P(
    Cases, PanelEdits,
    testing::Values(Edit{"NothingDone",
                         [](test::UiDriver& ui, const SettingsPanel&, const auto& draw) { ui.settle(draw); }, false,
                         false},
                    Edit{"TextClicked",
                         [](test::UiDriver& ui, const SettingsPanel& panel, const auto& draw) {
                           press_at(ui, panel.centre("Text"), draw);
                         },
                         false, false},
                    Edit{"SliderClickedToAValue",
                         [](test::UiDriver& ui, const SettingsPanel& panel, const auto& draw) {
                           const auto& [min, max] = panel.drawn.at("Level");
                           // Pressing at 0.8 of the slider's width moves the value near 80 of
                           // 0..100, away from its start of 10. For example, a slider from x 100
                           // to 300 is pressed at x 260.
                           press_at(ui, ImVec2(min.x + (max.x - min.x) * 0.8f, (min.y + max.y) / 2), draw);
                         },
                         true, true},
                    Edit{"ValueDragged",
                         [](test::UiDriver& ui, const SettingsPanel& panel, const auto& draw) {
                           // The drag drives ImGui's input directly. One frame hovers the item,
                           // one presses, four frames move 10 pixels each, for 40 in all, and one
                           // releases. The mouse then moves off screen so later frames hover
                           // nothing.
                           ImGuiIO& io = ImGui::GetIO();
                           const ImVec2 from = panel.centre("Offset");
                           io.MousePos = from;
                           ui.frame(draw);
                           io.MouseDown[0] = true;
                           ui.frame(draw);
                           for (int step = 1; step <= 4; ++step) {
                             io.MousePos = ImVec2(from.x + 10.0f * step, from.y);
                             ui.frame(draw);
                           }
                           io.MouseDown[0] = false;
                           ui.frame(draw);
                           io.MousePos = ImVec2(-1, -1);
                         },
                         true, true},
                    Edit{"ButtonPressed",
                         [](test::UiDriver& ui, const SettingsPanel& panel, const auto& draw) {
                           press_at(ui, panel.centre("Reset"), draw);
                         },
                         true, true},
                    Edit{"ChoiceMadeInAList",
                         [](test::UiDriver& ui, const SettingsPanel& panel, const auto& draw) {
                           // The first press opens the combo. Settling lets its list draw, so
                           // "Second" has a noted rectangle before it is pressed.
                           press_at(ui, panel.centre("Choice"), draw);
                           ui.settle(draw);
                           press_at(ui, panel.centre("Second"), draw);
                         },
                         true, true},
                    Edit{"EnableUnticked",
                         [](test::UiDriver& ui, const SettingsPanel&, const auto& draw) { ui.click("Enable", draw); },
                         false, true}),
    [](const testing::TestParamInfo<Edit>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan::k5
