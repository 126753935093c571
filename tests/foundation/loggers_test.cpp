/*
 * Tests the per-area loggers, the application logger slot and the log facade, all through spdlog's
 * registry. A global environment records what the application logger getter hands out before any
 * test installs one, because later tests replace it. Each row of kAreas runs through parameterised
 * suites: set-up with no sinks, set-up twice with different sinks and, for rows with a getter, the
 * getter called before set-up. Facade tests first install a capturing "K5" logger and then compare
 * what it kept.
 */
#include "foundation/loggers.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <functional>
#include <future>
#include <thread>

#include "foundation/log.hpp"
#include "support/log_capture.hpp"

using corvan::LoggerPtr;
using corvan::SinkList;
using corvan::test::CapturingSink;
using corvan::test::install_capturing_app_logger;

namespace {

// What spdlog's default logger looked like before any test ran; the
// application logger must hand it out until one is installed.
struct FirstLook {
  bool default_before_install = false;
  // "?" stays only if the environment never ran, so the check against an empty name then fails
  // instead of passing silently.
  std::string name_before_install = "?";
};
FirstLook first_look;

class RecordFirstLook : public ::testing::Environment {
 public:
  // Environments set up before the first test, so this sees the application logger before any
  // install_capturing_app_logger call replaces it.
  void SetUp() override {
    const LoggerPtr logger = corvan::k5::app_logger();
    first_look.default_before_install = logger == spdlog::default_logger();
    first_look.name_before_install = logger->name();
  }
};
// Registering from a static initialiser adds the environment at load time; gtest owns the object
// from then on.
[[maybe_unused]] const auto* const first_look_environment = ::testing::AddGlobalTestEnvironment(new RecordFirstLook);

// One logging area: the name it registers under, its set-up over a sink list, an optional getter,
// and which fallback it gets without sinks.
struct Area {
  const char* name;
  std::function<LoggerPtr(SinkList)> setup;
  std::function<LoggerPtr()> getter;  // empty: the area has none
  // True when set-up with no sinks gives a switched-off null-sink logger; false when it gives a
  // console logger at info.
  bool silent_without_sinks;
};

const std::vector<Area> kAreas{
    {"backend", corvan::backend::setup_logger, corvan::backend::logger, false},
    {"device", corvan::backend::setup_device_logger, nullptr, false},
    {"utilities",
     [](SinkList sinks) {
       // Adapts the utilities set-up to the table's SinkList signature by passing it at most the
       // first sink of the list.
       return sinks.empty() ? corvan::utils::setup_logger({}) : corvan::utils::setup_logger({sinks.front()});
     },
     corvan::utils::logger, true},
    {"importer", corvan::modelIO::setup_logger, nullptr, false},
    {"imui", corvan::imgui::setup_logger, corvan::imgui::logger, false},
    {"K5 Auth", corvan::k5::setup_auth_logger, nullptr, false},
};

class AreaLogger : public ::testing::TestWithParam<Area> {
 protected:
  // Dropping the area's name before and after each case stops a logger registered by an earlier
  // case from being handed back by set-up or a getter.
  void SetUp() override { spdlog::drop(GetParam().name); }
  void TearDown() override { spdlog::drop(GetParam().name); }
};

// Only one sink, and it must be the multi-threaded colour stdout sink; a single-threaded or extra
// sink fails the check.
bool is_console(const LoggerPtr& logger) {
  return logger->sinks().size() == 1 &&
         std::dynamic_pointer_cast<spdlog::sinks::stdout_color_sink_mt>(logger->sinks().front()) != nullptr;
}
bool is_null(const LoggerPtr& logger) {
  return logger->sinks().size() == 1 &&
         std::dynamic_pointer_cast<spdlog::sinks::null_sink_st>(logger->sinks().front()) != nullptr;
}

TEST_P(AreaLogger, EmptySinkListGivesConsoleOrSilentLogger) {
  const Area& area = GetParam();
  const LoggerPtr logger = area.setup({});
  ASSERT_NE(logger, nullptr);
  EXPECT_EQ(logger->name(), area.name);
  // Set-up also registers the logger, so a lookup by the area's name finds the same pointer.
  EXPECT_EQ(spdlog::get(area.name), logger);
  if (area.silent_without_sinks) {
    EXPECT_TRUE(is_null(logger));
    EXPECT_EQ(logger->level(), spdlog::level::off);
  } else {
    EXPECT_TRUE(is_console(logger));
    EXPECT_EQ(logger->level(), spdlog::level::info);
  }
}

TEST_P(AreaLogger, SinksAreSharedAndASecondSetUpChangesNothing) {
  const Area& area = GetParam();
  const auto shared = std::make_shared<CapturingSink>();
  const LoggerPtr first = area.setup({shared});
  ASSERT_EQ(first->sinks().size(), 1u);
  EXPECT_EQ(first->sinks().front(), shared);
  EXPECT_EQ(first->level(), spdlog::level::info);
  // A flush level of off means no message level triggers a flush by itself.
  EXPECT_EQ(first->flush_level(), spdlog::level::off);

  const auto other = std::make_shared<CapturingSink>();
  const LoggerPtr second = area.setup({other});
  // The second set-up hands back the registered logger and leaves its sinks unchanged, which is
  // why the message below reaches only the first sink.
  EXPECT_EQ(second, first);
  ASSERT_EQ(second->sinks().size(), 1u);
  EXPECT_EQ(second->sinks().front(), shared) << "a later set-up attached its sinks";

  first->info("written once");
  EXPECT_EQ(shared->count_containing("written once"), 1u);
  EXPECT_TRUE(other->lines().empty());
}

class AreaGetter : public AreaLogger {};

TEST_P(AreaGetter, GetterBeforeSetUpMakesTheFallbackThatSetUpKeeps) {
  const Area& area = GetParam();
  // Calling the getter first makes the fallback, and a second call must return that same logger.
  const LoggerPtr early = area.getter();
  ASSERT_NE(early, nullptr);
  EXPECT_EQ(area.getter(), early);
  EXPECT_TRUE(area.silent_without_sinks ? is_null(early) : is_console(early));

  // The silent fallback starts switched off; start-up's level setting is what
  // turns it on.
  EXPECT_EQ(early->level(), area.silent_without_sinks ? spdlog::level::off : spdlog::level::info);

  const auto shared = std::make_shared<CapturingSink>();
  const LoggerPtr later = area.setup({shared});
  // Set-up after the getter returns the fallback it finds instead of building a new logger.
  EXPECT_EQ(later, early);
  later->set_level(spdlog::level::info);  // as start-up does
  // The area's own code reaches the logger through its getter: that is where
  // the new level must show, while the fallback keeps its own sink.
  const LoggerPtr used = area.getter();
  EXPECT_EQ(used, early);
  EXPECT_EQ(used->level(), spdlog::level::info);
  EXPECT_TRUE(area.silent_without_sinks ? is_null(used) : is_console(used));
  used->info("written after start-up");
  EXPECT_TRUE(shared->lines().empty()) << "start-up's sink was attached to the fallback";
}

std::string area_test_name(const ::testing::TestParamInfo<Area>& info) {
  std::string name = info.param.name;
  // gtest parameter names allow only letters, digits and underscores, so "K5 Auth" becomes
  // "K5_Auth".
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

std::vector<Area> areas_with_getter() {
  std::vector<Area> found;
  // An empty std::function converts to false, so rows given nullptr as getter are left out.
  std::copy_if(kAreas.begin(), kAreas.end(), std::back_inserter(found), [](const Area& a) { return bool(a.getter); });
  return found;
}

INSTANTIATE_TEST_SUITE_P(Areas, AreaLogger, ::testing::ValuesIn(kAreas), area_test_name);
// AreaGetter inherits AreaLogger's drops, so getter rows also start with no registered logger.
INSTANTIATE_TEST_SUITE_P(Areas, AreaGetter, ::testing::ValuesIn(areas_with_getter()), area_test_name);

// All threads block on one shared future and are released together, so their first calls to the
// device getter overlap; every one must get the logger registered as "device".
TEST(DeviceLogger, ConcurrentFirstCallsShareOneLogger) {
  constexpr int kThreads = 16;
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  std::vector<std::future<LoggerPtr>> results;
  for (int i = 0; i < kThreads; ++i)
    results.push_back(std::async(std::launch::async, [start] {
      start.wait();
      return corvan::backend::device_logger();
    }));
  go.set_value();
  std::vector<LoggerPtr> loggers;
  for (auto& result : results) {
    // Each call must be finished within ten seconds of the release.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "a getter call hung";
    loggers.push_back(result.get());
  }
  ASSERT_NE(loggers.front(), nullptr);
  for (const auto& logger : loggers) EXPECT_EQ(logger, loggers.front());
  EXPECT_EQ(spdlog::get("device"), loggers.front());
  EXPECT_EQ(loggers.front()->name(), "device");
}

TEST(AppLogger, IsSpdlogsDefaultUntilInstalled) {
  EXPECT_TRUE(first_look.default_before_install);
  // spdlog's default logger has an empty name.
  EXPECT_EQ(first_look.name_before_install, "");
}

TEST(AppLogger, InstalledLoggerIsRegisteredAndADuplicateNameThrows) {
  spdlog::drop("K5");
  const auto installed = std::make_shared<spdlog::logger>("K5", std::make_shared<CapturingSink>());
  EXPECT_EQ(corvan::k5::set_app_logger(installed), installed);
  EXPECT_EQ(corvan::k5::app_logger(), installed);
  EXPECT_EQ(spdlog::get("K5"), installed);

  const auto duplicate = std::make_shared<spdlog::logger>("K5", std::make_shared<CapturingSink>());
  try {
    // The slot is filled before registration throws, so afterwards it holds the duplicate, as the
    // next check shows.
    corvan::k5::set_app_logger(duplicate);
    FAIL() << "a second logger named K5 was registered";
  } catch (const spdlog::spdlog_ex& e) {
    EXPECT_STREQ(e.what(), "logger with name 'K5' already exists");
  }
  EXPECT_EQ(corvan::k5::app_logger(), duplicate) << "the slot keeps the logger it was given";
  // Puts a registered capturing logger back in the slot for the tests that follow; it drops "K5"
  // first, so this call does not throw.
  install_capturing_app_logger();
}

TEST(LogFacade, WritesAtItsLevelWithPlainMessagesUnformatted) {
  const auto sink = install_capturing_app_logger();
  const std::string name = "cams";
  // Calls with arguments are formatted; a single plain string, string_view or literal is written
  // as given, so its braces remain.
  corvan::k5::log_debug("Loaded {}", name);
  corvan::k5::log_info("Average Duration {}", 2.5f);
  corvan::k5::log_warn("Sink {} Removed", std::string_view("file"));
  corvan::k5::log_error("plain {} braces");
  corvan::k5::log_info(std::string("{} kept"));
  corvan::k5::log_debug(std::string_view("{0}"));

  const std::vector<corvan::test::LogLine> expected{
      {spdlog::level::debug, "K5", "Loaded cams"},      {spdlog::level::info, "K5", "Average Duration 2.5"},
      {spdlog::level::warn, "K5", "Sink file Removed"}, {spdlog::level::err, "K5", "plain {} braces"},
      {spdlog::level::info, "K5", "{} kept"},           {spdlog::level::debug, "K5", "{0}"},
  };
  const auto lines = sink->lines();
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[i].level, expected[i].level) << i;
    EXPECT_EQ(lines[i].text, expected[i].text) << i;
  }
}

TEST(LogFacade, MismatchedPlaceholdersDoNotThrow) {
  const auto sink = install_capturing_app_logger();
  // fmt::runtime skips the compile-time check, so the mismatch only shows while logging and must
  // not escape as an exception.
  EXPECT_NO_THROW(corvan::k5::log_info(fmt::runtime("{} and {}"), std::string("one")));
  EXPECT_NO_THROW(corvan::k5::log_error(fmt::runtime("{:d}"), std::string("text")));
  // A message after the failed ones must still arrive exactly once.
  corvan::k5::log_info("still logging");
  EXPECT_EQ(sink->count_containing("still logging"), 1u);
}

}  // namespace
