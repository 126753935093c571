// The program's log set-up: the rotating log file (10 MiB, five files kept)
// or the console when no file can be made, every area's logger on the one
// sink at level info, and "K5" as the application logger.
#include "app/log_setup.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/scene/logger.hpp"
#include "foundation/log.hpp"
#include "media/media_logger.hpp"
#include "support/temp_folder.hpp"

namespace corvan::k5 {
namespace {

namespace fs = std::filesystem;

using test::read_text;

bool is_console(const SinkPtr& sink) {
  return std::dynamic_pointer_cast<spdlog::sinks::stdout_color_sink_mt>(sink) != nullptr;
}

TEST(LogSetup, ALogFileWhereOneCanBeMadeTheConsoleOtherwise) {
  test::TempFolder folder;
  const std::string path = (folder / "k5.log").string();
  const SinkPtr file = make_shared_sink(path);
  ASSERT_TRUE(std::dynamic_pointer_cast<spdlog::sinks::rotating_file_sink_mt>(file));
  spdlog::logger("K5", file).info("to the file");
  file->flush();
  EXPECT_NE(read_text(path).find("to the file"), std::string::npos);

  EXPECT_TRUE(is_console(make_shared_sink(std::nullopt))) << "no path";
  folder.write("plain_file", "x");
  EXPECT_TRUE(is_console(make_shared_sink((folder / "plain_file" / "k5.log").string()))) << "cannot be opened";
}

TEST(LogSetup, TheFileRotatesAtTenMebibytesAndKeepsFiveOld) {
  test::TempFolder folder;
  const fs::path path = folder / "k5.log";
  spdlog::logger logger("K5", make_shared_sink(path.string()));
  const std::string line(1023, 'x');  // with the pattern around it, more than 1 KiB a line
  constexpr std::uintmax_t kLimit = 10485760;
  for (int i = 0; i < 10240; ++i) logger.info(line);
  logger.flush();
  ASSERT_TRUE(fs::exists(folder / "k5.1.log")) << "ten thousand lines of a kibibyte fill the first file";
  EXPECT_LE(fs::file_size(folder / "k5.1.log"), kLimit);
  EXPECT_FALSE(fs::exists(folder / "k5.2.log"));
  // Six files' worth more: the oldest beyond the fifth are gone.
  for (int i = 0; i < 6 * 10240; ++i) logger.info(line);
  logger.flush();
  for (int index = 1; index <= 5; ++index) {
    const fs::path old = folder / ("k5." + std::to_string(index) + ".log");
    ASSERT_TRUE(fs::exists(old)) << old;
    EXPECT_LE(fs::file_size(old), kLimit) << old;
    EXPECT_GT(fs::file_size(old), kLimit - 2048) << old;
  }
  EXPECT_FALSE(fs::exists(folder / "k5.6.log"));
  EXPECT_LE(fs::file_size(path), kLimit);
}

TEST(LogSetup, EveryLoggerWritesToTheOneSinkFromLevelInfoOn) {
  test::TempFolder folder;
  const fs::path path = folder / "k5.log";
  const SinkPtr sink = make_shared_sink(path.string());
  // Loggers registered by earlier tests of this program would be kept as they are.
  spdlog::drop_all();
  setup_area_loggers(sink);
  setup_app_logger(sink);

  ASSERT_EQ(app_logger()->name(), "K5");
  for (const LoggerPtr& logger : {app_logger(), engine::logger(), media::logger(), backend::logger()}) {
    SCOPED_TRACE(logger->name());
    EXPECT_EQ(logger->level(), spdlog::level::info);
    ASSERT_EQ(logger->sinks().size(), 1u);
    EXPECT_EQ(logger->sinks().front(), sink);
  }
  log_debug("below the level");
  log_info("application line");
  engine::logger()->info("engine line");
  media::logger()->warn("media line");
  sink->flush();
  const std::string text = read_text(path);
  EXPECT_EQ(text.find("below the level"), std::string::npos);
  EXPECT_NE(text.find("[K5] [info] application line"), std::string::npos) << text;
  EXPECT_NE(text.find("engine line"), std::string::npos);
  EXPECT_NE(text.find("media line"), std::string::npos);
}

}  // namespace
}  // namespace corvan::k5
