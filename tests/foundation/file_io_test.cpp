#include "foundation/file_io.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
using namespace corvan::utils;

namespace {

std::string content_of(const fs::path& path) {
  std::ifstream file(path, std::ios_base::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

struct TextCase {
  const char* name;
  const char* stored;  // null: no file at all
  std::string read;
};

class ReadText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ReadText, GivesTheTextWithLfLineEnds) {
  const corvan::test::TempFolder folder;
  const TextCase& c = GetParam();
  const fs::path path = c.stored ? folder.write("text.txt", c.stored) : folder / "missing.txt";
  EXPECT_EQ(read_text_file(path.string()), c.read);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadText,
                         ::testing::Values(TextCase{"missing", nullptr, ""}, TextCase{"empty", "", ""},
                                           TextCase{"lf", "a\nb\n", "a\nb\n"}, TextCase{"crlf", "a\r\nb\r\n", "a\nb\n"},
                                           TextCase{"lone_cr_kept", "a\rb\r", "a\rb\r"},
                                           TextCase{"cr_cr_lf", "a\r\r\n", "a\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadBinary, GivesEveryByteAndThrowsForAMissingFile) {
  const corvan::test::TempFolder folder;
  const std::string bytes("\x00\r\n\xff", 4);
  EXPECT_EQ(read_binary_file(folder.write("b.bin", bytes).string()),
            (std::vector<std::uint8_t>{0x00, '\r', '\n', 0xFF}));
  EXPECT_TRUE(read_binary_file(folder.write("empty.bin", "").string()).empty());
  EXPECT_THROW(read_binary_file((folder / "missing.bin").string()), std::ios_base::failure);
}

TEST(WriteFile, ReplacesContentAndReportsFailure) {
  const corvan::test::TempFolder folder;
  const auto log = corvan::test::install_capturing_app_logger();

  const fs::path path = folder.write("project.vomk", "old and longer content");
  EXPECT_TRUE(write_file(path, std::string_view("a\nb")));
  EXPECT_EQ(content_of(path), "a\nb");
  EXPECT_TRUE(write_file(path, std::span<const std::uint8_t>()));
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_TRUE(log->lines().empty());

  const fs::path nowhere = folder / "no_such_folder" / "file.json";
  EXPECT_FALSE(write_file(nowhere, std::string_view("data")));
  EXPECT_FALSE(fs::exists(nowhere.parent_path()));
  const auto lines = log->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, spdlog::level::err);
  EXPECT_NE(lines[0].text.find(nowhere.string()), std::string::npos);
}

}  // namespace
