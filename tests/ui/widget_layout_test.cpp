// The widgets' places when the main window shrinks and grows back: shown
// inside a smaller window, put back where the user left them once it is
// large again, and the user's places (not the shown ones) in the layout file
// that the next start reads.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "imgui_harness.hpp"
#include "test_widgets.hpp"
#include "ui/popups/popup.hpp"
#include "ui/widgets/layout_manager.hpp"

namespace corvan::k5 {
namespace {

struct Place {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Place&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Place& place) {
  return out << "(" << place.x << ", " << place.y << ") " << place.width << " x " << place.height;
}

const ImVec2 kLarge(1280, 720);
const ImVec2 kSmall(640, 480);

// The three widgets as they first appear in the large window.
struct FirstPlace {
  const char* name;
  Place place;
};
const FirstPlace kFirstPlaces[] = {
    {"Screen Display", {20, 30, 760, 420}},
    {"Camera Move Widget", {800, 30, 460, 680}},
    {"Video Player", {20, 470, 760, 240}},
};

// A UI with the three widgets, each placing itself on first use.
class Ui {
 public:
  explicit Ui(ImVec2 display, const std::string& layout_file = {}) : ui_(display) {
    ImGui::SetCurrentContext(ui_.context());
    if (!layout_file.empty()) ImGui::LoadIniSettingsFromMemory(layout_file.data(), layout_file.size());
    for (const FirstPlace& first : kFirstPlaces) {
      auto widget = std::make_shared<test::CountingWidget>(first.name);
      const Place place = first.place;
      widget->on_contents = [place] {
        ImGui::SetWindowPos(ImVec2(place.x, place.y), ImGuiCond_FirstUseEver);
        ImGui::SetWindowSize(ImVec2(place.width, place.height), ImGuiCond_FirstUseEver);
      };
      layout_.add_widget(widget);
    }
    frames(3);
  }

  void frames(int count) {
    for (int i = 0; i < count; ++i) ui_.frame([&] { layout_.draw_widgets(); });
  }
  // The main window resized, as its frames then draw the UI.
  void resize(ImVec2 display) {
    ImGui::GetIO().DisplaySize = display;
    frames(2);
  }
  // The user drags the widget by its title bar, the pointer pressed, moved
  // and let go over frames.
  void drag(const char* name, ImVec2 by) {
    const Place from = place(name);
    const ImVec2 grip(from.x + 30, from.y + 8);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = grip;
    frames(1);
    io.MouseDown[0] = true;
    frames(1);
    io.MousePos = ImVec2(grip.x + by.x / 2, grip.y + by.y / 2);
    frames(1);
    io.MousePos = ImVec2(grip.x + by.x, grip.y + by.y);
    frames(1);
    io.MouseDown[0] = false;
    frames(2);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    frames(1);
  }

  static Place place(const char* name) {
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    if (window == nullptr) return {};
    return {window->Pos.x, window->Pos.y, window->SizeFull.x, window->SizeFull.y};
  }
  static std::vector<Place> places() {
    std::vector<Place> all;
    for (const FirstPlace& first : kFirstPlaces) all.push_back(place(first.name));
    return all;
  }
  static std::string layout_file() {
    std::size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    return std::string(text, size);
  }

 private:
  test::ImGuiHarness ui_;
  LayoutManager layout_;
};

// The place the layout file gives the widget.
std::optional<Place> place_in(const std::string& layout_file, const char* name) {
  const std::string header = std::string("[Window][") + name + "]\n";
  const std::size_t at = layout_file.find(header);
  if (at == std::string::npos) return std::nullopt;
  int x = 0, y = 0, width = 0, height = 0;
  if (std::sscanf(layout_file.c_str() + at + header.size(), "Pos=%d,%d\nSize=%d,%d", &x, &y, &width, &height) != 4)
    return std::nullopt;
  return Place{float(x), float(y), float(width), float(height)};
}

void expect_inside(const std::vector<Place>& places, ImVec2 display) {
  for (std::size_t i = 0; i < places.size(); ++i) {
    SCOPED_TRACE(kFirstPlaces[i].name);
    EXPECT_GE(places[i].x, 0.0f);
    EXPECT_GE(places[i].y, 0.0f);
    EXPECT_LE(places[i].x + places[i].width, display.x);
    EXPECT_LE(places[i].y + places[i].height, display.y);
  }
}

void expect_in_file(const std::string& layout_file, const std::vector<Place>& places) {
  for (std::size_t i = 0; i < places.size(); ++i) {
    SCOPED_TRACE(kFirstPlaces[i].name);
    const std::optional<Place> saved = place_in(layout_file, kFirstPlaces[i].name);
    ASSERT_TRUE(saved.has_value()) << layout_file;
    EXPECT_EQ(*saved, places[i]);
  }
}

// What the user did to the layout: a drag in the large window, and one
// while the window is small (none where `by` is zero).
struct Drags {
  const char* name;
  const char* large_widget;
  ImVec2 large_by;
  const char* small_widget;
  ImVec2 small_by;
};

class ShrinkAndGrowBack : public testing::TestWithParam<Drags> {};

TEST_P(ShrinkAndGrowBack, EveryWidgetReturnsToTheUsersPlaceAndTheFileKeepsIt) {
  const Drags& drags = GetParam();
  Ui ui(kLarge);
  if (drags.large_widget) ui.drag(drags.large_widget, drags.large_by);
  std::vector<Place> users = Ui::places();
  for (std::size_t i = 0; i < users.size(); ++i)
    EXPECT_EQ(users[i] == kFirstPlaces[i].place, drags.large_widget != kFirstPlaces[i].name)
        << kFirstPlaces[i].name << " moved only by the drag";

  ui.resize(kSmall);
  expect_inside(Ui::places(), kSmall);
  if (drags.small_widget) {
    ui.drag(drags.small_widget, drags.small_by);
    // Dropped there by the user: from now on the widget's own place.
    for (std::size_t i = 0; i < users.size(); ++i)
      if (kFirstPlaces[i].name == drags.small_widget) users[i] = Ui::place(drags.small_widget);
  }
  // Written while the widgets are shown pulled in: the file holds the user's places.
  expect_in_file(Ui::layout_file(), users);

  ui.resize(kLarge);
  EXPECT_EQ(Ui::places(), users) << "grown back, every widget is where the user left it";
  expect_in_file(Ui::layout_file(), users);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShrinkAndGrowBack,
                         testing::Values(Drags{"AsFirstPlaced", nullptr, {}, nullptr, {}},
                                         Drags{"OneMovedBeforehand", "Video Player", ImVec2(200, -100), nullptr, {}},
                                         Drags{
                                             "OneLeftPartlyOutside", "Camera Move Widget", ImVec2(300, 0), nullptr, {}},
                                         Drags{"OneMovedWhileSmall", nullptr, {}, "Screen Display", ImVec2(60, 40)}),
                         [](const testing::TestParamInfo<Drags>& info) { return std::string(info.param.name); });

// A new start reads the layout file into a window of its start size, smaller
// than the one the layout was made in: shown inside, and in the user's places
// once the window is as large again.
TEST(WidgetLayout, ANewStartInASmallerWindowStillHoldsTheUsersLayout) {
  std::string layout_file;
  std::vector<Place> users;
  {
    Ui before(kLarge);
    before.drag("Video Player", ImVec2(200, -100));
    users = Ui::places();
    before.resize(kSmall);
    layout_file = Ui::layout_file();
  }
  Ui again(kSmall, layout_file);
  expect_inside(Ui::places(), kSmall);
  expect_in_file(Ui::layout_file(), users);
  again.resize(kLarge);
  EXPECT_EQ(Ui::places(), users);
}

}  // namespace
}  // namespace corvan::k5
