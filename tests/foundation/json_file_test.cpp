#include "foundation/json_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "support/temp_folder.hpp"

namespace corvan::utils {
namespace {

TEST(ReadJsonFile, AMissingFileIsNullAndTextAfterTheFirstValueIsNotRead) {
  const test::TempFolder folder;
  EXPECT_TRUE(read_json_file(folder / "none.json").is_null());
  folder.write("two.json", R"({"a": 1} {"b": 2})");
  EXPECT_EQ(read_json_file(folder / "two.json"), nlohmann::json({{"a", 1}}));
}

TEST(ReadJsonFile, AFileWithoutAValueThrowsTheParseError) {
  const test::TempFolder folder;
  for (const char* text : {"", "{\"a\": ", "// comment\n{}", "]"}) {
    folder.write("bad.json", text);
    EXPECT_THROW(read_json_file(folder / "bad.json"), nlohmann::json::parse_error) << text;
  }
  // A folder exists but gives no text.
  std::filesystem::create_directory(folder / "folder.json");
  EXPECT_THROW(read_json_file(folder / "folder.json"), nlohmann::json::parse_error);
}

// Only "not found" reads as null: any other failure of the status query is
// reported as the filesystem error it is, with its path.
TEST(ReadJsonFile, OtherStatusFailuresAreThrownAsTheyAre) {
  const test::TempFolder folder;
  std::filesystem::create_symlink("loop.json", folder / "loop.json");
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::errc error;
  };
  const Case cases[] = {
      {"a link to itself", folder / "loop.json", std::errc::too_many_symbolic_link_levels},
      {"a name longer than a folder entry may be", folder / (std::string(300, 'n') + ".json"),
       std::errc::filename_too_long},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      read_json_file(c.path);
      ADD_FAILURE() << "read as a missing file";
    } catch (const std::filesystem::filesystem_error& error) {
      EXPECT_EQ(error.code(), std::make_error_code(c.error));
      EXPECT_EQ(error.path1(), c.path);
    }
  }
}

}  // namespace
}  // namespace corvan::utils
