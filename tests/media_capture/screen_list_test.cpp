// The list of capturable windows: which windows are listed and how their
// titles and sizes read.

#include <algorithm>

#include "media_capture/screen_fixture.hpp"

namespace {

using namespace corvan;
using capture_test::ScreenTest;

// Opens six windows that each test one listing rule: a plain title, a UTF-8 title, the desktop's
// exact title, a title that only starts with it, an empty title and an unmapped window. One call
// to list_windows then checks all of them together.
TEST_F(ScreenTest, ListsVisibleTitledWindowsWithUtf8TitlesAndOuterSizes) {
  app.open("plain", 200, 100, "ff0000", "ff0000", "List Plain");
  app.open("wide", 90, 70, "00ff00", "00ff00", "List Ünïcødé 漢字 😀");
  app.open("pm", 30, 30, "0000ff", "0000ff", "Program Manager");
  app.open("pm2", 30, 30, "0000ff", "0000ff", "Program Manager 2");
  app.open("untitled", 30, 30, "0000ff", "0000ff", "");
  app.open("hidden", 30, 30, "0000ff", "0000ff", "List Hidden");
  // The window still exists after unmapping but is no longer visible, and that is the only thing
  // that must keep "List Hidden" out of the list.
  app.command("unmap hidden");

  const auto windows = screen::list_windows();
  const auto plain = listed("List Plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->width, 200);
  EXPECT_EQ(plain->height, 100);
  EXPECT_NE(plain->id, 0u);
  EXPECT_TRUE(listed("List Ünïcødé 漢字 😀"));
  EXPECT_FALSE(listed("Program Manager")) << "the desktop's own window is never listed";
  EXPECT_TRUE(listed("Program Manager 2"));
  EXPECT_FALSE(listed("List Hidden"));
  EXPECT_TRUE(std::none_of(windows.begin(), windows.end(), [](const auto& w) { return w.title.empty(); }));
  // The newest window is listed first.
  const auto plain_at = std::find_if(windows.begin(), windows.end(), [](auto& w) { return w.title == "List Plain"; });
  const auto pm2_at =
      std::find_if(windows.begin(), windows.end(), [](auto& w) { return w.title == "Program Manager 2"; });
  // Iterator order stands for list order. "Program Manager 2" was opened after "List Plain", so if
  // the newest window comes first, its iterator is the earlier one.
  EXPECT_LT(pm2_at, plain_at);
}

struct LongTitle {
  std::string title;
  std::string listed;
};

class LongTitles : public ScreenTest, public ::testing::WithParamInterface<LongTitle> {};

// Each case pairs the title the window is opened with and the title expected in the list. listed()
// compares exactly, so one unit too many or too few fails the case.
TEST_P(LongTitles, AreCutTo1023Utf16Units) {
  app.open("long", 40, 40, "ff0000", "ff0000", GetParam().title);
  EXPECT_TRUE(listed(GetParam().listed));
}

// ASCII letters and ü are one UTF-16 unit each. So 1500 y are cut to 1023 y, 1023 z stay whole,
// and 1000 w + ü + 22 w make exactly 1023 units. The emoji is two units that would fill units 1023
// and 1024, so only the 1022 x remain.
INSTANTIATE_TEST_SUITE_P(Cases, LongTitles,
                         ::testing::Values(LongTitle{std::string(1500, 'y'), std::string(1023, 'y')},
                                           LongTitle{std::string(1023, 'z'), std::string(1023, 'z')},
                                           // A character of two units across the cut is dropped whole.
                                           LongTitle{std::string(1022, 'x') + "😀tail", std::string(1022, 'x')},
                                           LongTitle{std::string(1000, 'w') + "ü" + std::string(100, 'w'),
                                                     std::string(1000, 'w') + "ü" + std::string(22, 'w')}));

}  // namespace
