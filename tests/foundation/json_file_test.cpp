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
}

// Only "not found" reads as null: any other failure is reported as what it
// is, naming the file.
TEST(ReadJsonFile, OtherFailuresAreThrownAsWhatTheyAre) {
  const test::TempFolder folder;
  std::filesystem::create_symlink("loop.json", folder / "loop.json");
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::errc error;
  };
  std::filesystem::create_directory(folder / "folder.json");
  // Of a size no document the program writes comes near: refused before a
  // byte of it takes memory.
  std::filesystem::resize_file(folder.write("huge.json", "[0"), kMaxDocumentBytes + 1);
  const Case cases[] = {
      {"a link to itself", folder / "loop.json", std::errc::too_many_symbolic_link_levels},
      {"a name longer than a folder entry may be", folder / (std::string(300, 'n') + ".json"),
       std::errc::filename_too_long},
      {"a folder", folder / "folder.json", std::errc::invalid_argument},
      {"a document too large", folder / "huge.json", std::errc::file_too_large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      read_json_file(c.path);
      ADD_FAILURE() << "read as a missing file";
    } catch (const std::runtime_error& error) {
      std::string reason = "Cannot open " + c.path.string() + ": " + std::make_error_code(c.error).message();
      if (c.error == std::errc::invalid_argument) reason = c.path.string() + " is not a regular file but a folder";
      if (c.error == std::errc::file_too_large) {
        reason = c.path.string() + " is larger than " + std::to_string(kMaxDocumentBytes) + " bytes";
      }
      EXPECT_EQ(error.what(), reason);
    }
  }
}

}  // namespace
}  // namespace corvan::utils
