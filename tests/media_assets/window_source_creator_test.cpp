// The window-source creator over another program's windows: ids, the query
// and the creation thread.

#include "media_assets/window_source_creator.hpp"

#include <gtest/gtest.h>

#include <future>

#include "media/interfaces.hpp"
#include "media_capture/screen_fixture.hpp"

namespace {

using namespace corvan;
using namespace corvan::k5;
using capture_test::ScreenTest;

// Answers with a fixed choice, and keeps the list it was shown.
class ChoosingQuery : public source_creator::IQuery {
 public:
  // Tests of WindowSourceCreator against windows opened by the screen fixture's app: id matching,
  // building a source from an id or from a query's pick, error logging, and the creation thread.
  // ChoosingQuery hands the creator a fixed choice and records the list it was shown, so a test
  // can check what the creator offered. position_of finds the nth equal title in that list. Each
  // CreatorTest installs a capturing app logger in SetUp, and the tests count its error lines to
  // see whether a failed creation was logged.
  explicit ChoosingQuery(std::function<std::optional<std::size_t>(const std::vector<std::string>&)> choose)
      : choose_(std::move(choose)) {}
  std::optional<std::size_t> query_selection(const std::vector<std::string>& items) override {
    shown = items;
    return choose_(items);
  }
  // The items from the latest query_selection call, written before choose_ runs.
  std::vector<std::string> shown;

 private:
  std::function<std::optional<std::size_t>(const std::vector<std::string>&)> choose_;
};

// nth counts matches, not positions: nth-- runs only when the title matches. For example, with
// {"A","T","T"} and nth 1, index 1 matches with nth 1 and drops it to 0, and index 2 matches with
// 0 and is returned.
std::optional<std::size_t> position_of(const std::vector<std::string>& items, const std::string& title, int nth = 0) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == title && nth-- == 0) return i;
  }
  return std::nullopt;
}

class CreatorTest : public ScreenTest {
 protected:
  // The logger goes in after the fixture's own setup, so every line a test counts comes from the
  // creator.
  void SetUp() override {
    ScreenTest::SetUp();
    app_log = corvan::test::install_capturing_app_logger();
  }
  WindowSourceCreator creator;
  std::shared_ptr<corvan::test::CapturingSink> app_log;
};

// accepts only checks for the case-sensitive prefix "WinSourceCreator"; id_of joins that prefix
// and the title with a line feed.
TEST_F(CreatorTest, NamesAndIds) {
  EXPECT_EQ(creator.display_name(), "Window Source");
  EXPECT_TRUE(creator.accepts("WinSourceCreator"));
  EXPECT_TRUE(creator.accepts("WinSourceCreator\nAnything"));
  EXPECT_TRUE(creator.accepts("WinSourceCreatorX"));
  EXPECT_FALSE(creator.accepts("WinSource"));
  EXPECT_FALSE(creator.accepts("winsourcecreator\nx"));
  EXPECT_EQ(WindowSourceCreator::id_of("Title"), std::string("WinSourceCreator\nTitle"));
}

struct IdCase {
  const char* name;
  std::string id;
  bool made;
};

class CreatorIds : public CreatorTest, public ::testing::WithParamInterface<IdCase> {};

// The creator skips the prefix and one more character of any kind, then matches the title exactly;
// an empty title, a different case or no such window gives an empty result, and no case writes a
// log line.
TEST_P(CreatorIds, MakeTheSourceOfTheTitleAfterThePrefixAndOneCharacter) {
  app.open("a", 40, 40, "ff0000", "ff0000", "Creator Target");
  const auto made = creator.create_by_id(GetParam().id);
  EXPECT_EQ(made.source != nullptr, GetParam().made);
  if (GetParam().made) {
    EXPECT_EQ(made.title, "Creator Target");
    EXPECT_EQ(made.id, "WinSourceCreator\nCreator Target");
  } else {
    EXPECT_TRUE(made.title.empty());
    EXPECT_TRUE(made.id.empty());
  }
  EXPECT_EQ(app_log->lines().size(), 0u) << "never logs";
}

// Each case's name field becomes the test's name suffix.
INSTANTIATE_TEST_SUITE_P(Cases, CreatorIds,
                         ::testing::Values(IdCase{"line_feed", "WinSourceCreator\nCreator Target", true},
                                           IdCase{"other_separator", "WinSourceCreator#Creator Target", true},
                                           IdCase{"prefix_only", "WinSourceCreator", false},
                                           IdCase{"empty_title", "WinSourceCreator\n", false},
                                           IdCase{"other_creator", "Other\nCreator Target", false},
                                           IdCase{"other_case", "WinSourceCreator\ncreator target", false},
                                           IdCase{"no_window", "WinSourceCreator\nNo Such Window", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two windows share a title; the one opened last is on top and comes first in the list, so an id
// takes it, while a pick by position can reach the other.
TEST_F(CreatorTest, EqualTitlesFromAnIdTakeTheFirstButAPickTakesThePickedOne) {
  app.open("red", 40, 40, "ff0000", "ff0000", "Creator Twin");
  app.open("green", 40, 40, "00ff00", "00ff00", "Creator Twin");  // on top: listed first
  auto first_pixel = [](const std::shared_ptr<media::IMediaSource>& source) -> std::uint32_t {
    source->set_state(media::PlayState::playing);
    std::uint32_t pixel = 0;
    capture_test::eventually([&] {
      auto result = source->video_stream(0)->read();
      if (result.status != media::read_frame) return false;
      const auto& data = result.frame->resource.payload->data;
      // The first three payload bytes go into the low, middle and high bytes; by the expected
      // values, green reads as 0x00ff00 and red as 0x0000ff.
      pixel = data[0] | data[1] << 8 | data[2] << 16;
      return true;
    });
    return pixel;
  };
  const auto by_id = creator.create_by_id("WinSourceCreator\nCreator Twin");
  ASSERT_NE(by_id.source, nullptr);
  EXPECT_EQ(first_pixel(by_id.source), 0x00ff00u);

  // nth 1 selects the second "Creator Twin" in the list.
  auto query = std::make_shared<ChoosingQuery>([](const auto& items) { return position_of(items, "Creator Twin", 1); });
  const auto picked = creator.create(query);
  ASSERT_NE(picked.source, nullptr);
  EXPECT_EQ(picked.title, "Creator Twin");
  EXPECT_EQ(picked.id, "WinSourceCreator\nCreator Twin");
  EXPECT_EQ(first_pixel(picked.source), 0x0000ffu) << "the second window in the list: the red one";
}

// The query is shown the titles exactly as screen::list_windows lists them, in that order;
// declining yields no source and one error line.
TEST_F(CreatorTest, TheQueryIsShownTheListedTitles) {
  app.open("a", 40, 40, "ff0000", "ff0000", "Creator Listed");
  auto query = std::make_shared<ChoosingQuery>([](const auto&) { return std::nullopt; });
  EXPECT_EQ(creator.create(query).source, nullptr);
  std::vector<std::string> listed;
  for (const auto& window : screen::list_windows()) listed.push_back(window.title);
  EXPECT_EQ(query->shown, listed);
  EXPECT_EQ(app_log->count("Cannot Get Source in Window Source", spdlog::level::err), 1u);
}

TEST_F(CreatorTest, APositionOutsideTheListMakesNothing) {
  // An index three past the end gives no source and the same single error line.
  auto query = std::make_shared<ChoosingQuery>([](const auto& items) { return items.size() + 3; });
  EXPECT_EQ(creator.create(query).source, nullptr);
  EXPECT_EQ(app_log->count("Cannot Get Source in Window Source", spdlog::level::err), 1u);
}

// The callback runs on a thread other than the caller's, and only when a source was made.
TEST_F(CreatorTest, TheCreationThreadCallsBackOnlyWithASource) {
  app.open("a", 40, 40, "ff0000", "ff0000", "Creator Threaded");
  std::promise<SourceCreator::source_type> made;
  auto query =
      std::make_shared<ChoosingQuery>([](const auto& items) { return position_of(items, "Creator Threaded"); });
  const auto caller = std::this_thread::get_id();
  std::thread::id callback_thread;
  start_source_creation_thread(&creator, query, [&](const SourceCreator::source_type& result) {
    callback_thread = std::this_thread::get_id();
    made.set_value(result);
  });
  auto future = made.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(future.get().title, "Creator Threaded");
  EXPECT_NE(callback_thread, caller);

  // A query that answers nothing: the thread ends after the error line, without a call.
  std::promise<void> asked;
  auto silent = std::make_shared<ChoosingQuery>([&](const auto&) {
    asked.set_value();
    return std::nullopt;
  });
  bool called = false;
  start_source_creation_thread(&creator, silent, [&](const auto&) { called = true; });
  ASSERT_EQ(asked.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Polled, because the creation thread writes the error line after the query returns, so it may
  // not be there yet when asked is ready.
  EXPECT_TRUE(capture_test::eventually([&] { return app_log->count("Cannot Get Source in Window Source") == 1; }));
  EXPECT_FALSE(called);
}

}  // namespace
