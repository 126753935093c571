/*
 * Tests the config, log and user-folder paths against a temporary home, plus the name, file and
 * write-access checks. The fixture points HOME at a fresh folder, leaves XDG_CONFIG_HOME unset and
 * installs a capturing application logger, so tests can count messages. Several tests call a
 * function twice to show that the second call creates and overwrites nothing.
 */
#include "foundation/paths.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "support/log_capture.hpp"
#include "support/scoped_variable.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
namespace paths = corvan::k5::paths;
using corvan::test::ScopedVariable;

namespace {

// HOME and XDG_CONFIG_HOME point at a temporary home for each test.
class PathsTest : public ::testing::Test {
 protected:
  PathsTest() {
    // Members are initialised before the constructor body runs, so home_ already names the folder
    // to create.
    fs::create_directories(home_);
    log_ = corvan::test::install_capturing_app_logger();
  }

  std::size_t logged(const std::string& text) { return log_->count_containing(text); }

  corvan::test::TempFolder root_;
  // Declared after root_, because members are initialised in declaration order and this path is
  // built from root_.
  const fs::path home_ = root_ / "home";
  ScopedVariable home_variable_{"HOME", home_.string()};
  // Unset, so the config home falls back to HOME/.config, as the test below checks.
  ScopedVariable config_variable_{"XDG_CONFIG_HOME", std::nullopt};
  std::shared_ptr<corvan::test::CapturingSink> log_;
};

TEST_F(PathsTest, ConfigFolderAndLogFileAreMadeOnceInTheConfigHome) {
  const fs::path config_home = root_ / "config";
  // This local setting overrides the fixture's unset value for the rest of this test.
  ScopedVariable config("XDG_CONFIG_HOME", config_home.string());

  const auto log_file = paths::log_file();
  ASSERT_TRUE(log_file);
  EXPECT_EQ(*log_file, (config_home / ".k5editor/.k5editorlog/.k5editor.log").string());
  EXPECT_TRUE(fs::is_regular_file(*log_file));
  EXPECT_EQ(fs::file_size(*log_file), 0u);
  EXPECT_EQ(paths::config_folder(), (config_home / ".k5editor").string());
  EXPECT_EQ(logged("Created default config directory"), 1u);
  // The config folder message and this log folder message are the two "Created" lines counted
  // below.
  EXPECT_EQ(logged("Created directory " + (config_home / ".k5editor/.k5editorlog").string()), 1u);

  // Filling the log file before the second call shows that the call neither truncates nor
  // recreates it.
  std::ofstream(*log_file) << "earlier run\n";
  EXPECT_EQ(paths::log_file(), log_file);
  EXPECT_EQ(logged("Created"), 2u) << "a second call created something";
  std::ifstream kept(*log_file);
  std::string line;
  std::getline(kept, line);
  EXPECT_EQ(line, "earlier run");
}

TEST_F(PathsTest, ConfigHomeDefaultsToDotConfigAndConfigFileIsEmpty) {
  const auto file = paths::config_file();
  ASSERT_TRUE(file);
  // With XDG_CONFIG_HOME unset the config home is HOME/.config, giving
  // home_/.config/.k5editor/.config.json.
  EXPECT_EQ(*file, (home_ / ".config/.k5editor/.config.json").string());
  EXPECT_EQ(fs::file_size(*file), 0u);
  EXPECT_EQ(logged("Config file created successfully"), 1u);
}

TEST_F(PathsTest, UserFoldersFollowTheXdgUserDirs) {
  fs::create_directories(home_ / ".config");
  fs::create_directories(home_ / "Schreibtisch");
  fs::create_directories(root_ / "media/Filme");
  // $HOME in an entry is replaced by HOME's value and an absolute entry is taken as written.
  std::ofstream(home_ / ".config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                  << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                                  << "XDG_VIDEOS_DIR=\"" << (root_ / "media/Filme").string() << "\"\n";
  // The desktop entry gains a k5editor subfolder, which gets created, while the video entry is
  // returned as it stands.
  EXPECT_EQ(paths::default_user_folder(), (home_ / "Schreibtisch/k5editor").string());
  EXPECT_TRUE(fs::is_directory(home_ / "Schreibtisch/k5editor"));
  EXPECT_EQ(paths::default_video_folder(), (root_ / "media/Filme").string());
  // "…Windows success" is no substring of "…Windows for Video success", so each count finds its
  // own message only.
  EXPECT_EQ(logged("Default path read from Windows success"), 1u);
  EXPECT_EQ(logged("Default path read from Windows for Video success"), 1u);
}

TEST_F(PathsTest, MissingUserFoldersGiveNothing) {
  EXPECT_EQ(paths::default_user_folder(), std::nullopt);
  EXPECT_EQ(paths::default_video_folder(), std::nullopt);
  EXPECT_EQ(logged("Cannot read default path from Windows"), 2u);  // the Video message starts alike
  EXPECT_EQ(logged("Cannot read default path from Windows for Video"), 1u);
  // Without a user-dirs file neither call creates anything under the home.
  EXPECT_TRUE(fs::is_empty(home_));

  fs::create_directories(home_ / "Videos");
  // Without an entry, an existing HOME/Videos is taken as the video folder.
  EXPECT_EQ(paths::default_video_folder(), (home_ / "Videos").string());
}

TEST_F(PathsTest, WriteProbeLeavesEveryFileAsItWas) {
  const fs::path folder = root_ / "workspace";
  fs::create_directories(folder);
  std::ofstream(folder / "test.txt") << "user data";
  EXPECT_TRUE(paths::has_write_access(folder.string()));
  EXPECT_EQ(logged("Write access present for " + folder.string()), 1u);
  // Exactly one entry left means the probe removed whatever file it wrote.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1) << "the probe file was left behind";
  std::ifstream kept(folder / "test.txt");
  std::string content;
  std::getline(kept, content);
  EXPECT_EQ(content, "user data");

  EXPECT_FALSE(paths::has_write_access((root_ / "missing").string()));
  EXPECT_EQ(logged("Do not have write access to " + (root_ / "missing").string()), 1u);

  if (::geteuid() != 0) {  // permissions do not bind the super-user
    // Read and execute only, so no file can be created in the folder; write access is restored
    // afterwards.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(paths::has_write_access(folder.string()));
    fs::permissions(folder, fs::perms::owner_all);
  }
}

// The separator appended is '/', and a name ending in '\' still gets one, as "C:\data" shows.
TEST(TrailingSeparator, AppendsOnlyWhenMissing) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/data", "/data/"}, {"/data/", "/data/"}, {"C:\\data", "C:\\data/"}, {"a", "a/"}};
  for (const auto& [given, expected] : cases) {
    std::string path = given;
    paths::add_trailing_backslash(path);
    EXPECT_EQ(path, expected) << given;
  }
  std::string empty;
  EXPECT_THROW(paths::add_trailing_backslash(empty), std::out_of_range);
}

struct NameCase {
  const char* name;
  std::vector<std::string> extensions;
  bool ok;
  std::string message;
};

class ValidateFileName : public ::testing::TestWithParam<NameCase> {};

// Each call logs exactly one line, at debug when accepted and at warn when refused, with the same
// text it returns.
TEST_P(ValidateFileName, ChecksTheExtensionWithItsCase) {
  const auto log = corvan::test::install_capturing_app_logger();
  const NameCase& c = GetParam();
  EXPECT_EQ(paths::validate_file_name(c.name, c.extensions), std::make_pair(c.ok, c.message));
  const auto lines = log->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, c.message);
  EXPECT_EQ(lines[0].level, c.ok ? spdlog::level::debug : spdlog::level::warn);
}

const std::vector<std::string> kVideos{".mp4", ".avi", ".mkv", ".flv"};
INSTANTIATE_TEST_SUITE_P(
    Names, ValidateFileName,
    ::testing::Values(NameCase{"cams.json", {".json"}, true, "File Name cams.json OK"},
                      NameCase{"cams.JSON", {".json"}, false, "Only .json  files are supported. Change Filename"},
                      NameCase{"clip.mov", kVideos, false,
                               "Only .mp4 .avi .mkv .flv  files are supported. Change Filename"},
                      NameCase{"clip.mkv", kVideos, true, "File Name clip.mkv OK"},
                      NameCase{".json", {".json"}, false, "Only .json  files are supported. Change Filename"},
                      NameCase{"", {".json"}, false, "Filename cannot be empty"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(PathsTest, RegularFileCheck) {
  const fs::path file = root_.write("cams.json", "[]");
  const fs::path missing = root_ / "missing.json";
  EXPECT_EQ(paths::check_regular_file(file.string()), std::make_pair(true, std::string()));
  EXPECT_EQ(paths::check_regular_file(missing.string()), std::make_pair(false, missing.string() + " does not exist"));
  EXPECT_EQ(paths::check_regular_file(root_.path().string()),
            std::make_pair(false, root_.path().string() + " is not a regular file"));
  // The three checks leave two log lines in all.
  EXPECT_EQ(log_->lines().size(), 2u);
}

TEST_F(PathsTest, ExecutableFolderIsTheTestProgramsFolder) {
  // On Linux /proc/self/exe is a link to the running test program.
  const fs::path program = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(paths::executable_folder(), program.parent_path().string());
  EXPECT_EQ(logged("Executable Path is " + program.string()), 1u);
}

}  // namespace
