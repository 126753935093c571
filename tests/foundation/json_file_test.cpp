#include "foundation/json_file.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvan::utils
