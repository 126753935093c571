// The file side of workspaces without a device: reading JSON files, writing a
// batch of files that replace their old versions only together, safe image
// names, paths kept inside the workspace, value conversions and depth PNGs.
#include "workspace/workspace_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "foundation/file_io.hpp"
#include "support/temp_folder.hpp"
#include "workspace/depth_png.hpp"
#include "workspace/json_values.hpp"

namespace corvan::k5 {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios_base::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ReadJsonFile, MissingIsNullAndTextAfterTheFirstValueIsIgnored) {
  test::TempFolder folder;
  EXPECT_TRUE(read_json_file(folder / "none.json").is_null());
  folder.write("two.json", R"({"a": 1} {"b": 2})");
  EXPECT_EQ(read_json_file(folder / "two.json"), json({{"a", 1}}));
}

TEST(ReadJsonFile, AFileThatIsNoJsonThrowsNamingIt) {
  test::TempFolder folder;
  for (const char* text : {"", "{\"a\": ", "// comment\n{}"}) {
    folder.write("bad.json", text);
    try {
      read_json_file(folder / "bad.json");
      FAIL() << "no error for \"" << text << "\"";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("bad.json"), std::string::npos);
    }
  }
}

TEST(FileBatch, NothingIsReplacedBeforeTheCommit) {
  test::TempFolder folder;
  folder.write("a.json", "old a");
  {
    FileBatch batch;
    batch.stage_text(folder / "a.json", "new a");
    batch.stage_text(folder / "b.json", "new b");
    EXPECT_EQ(read(folder / "a.json"), "old a");
    EXPECT_FALSE(fs::exists(folder / "b.json"));
    batch.commit();
  }
  EXPECT_EQ(read(folder / "a.json"), "new a");
  EXPECT_EQ(read(folder / "b.json"), "new b");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

TEST(FileBatch, AnAbandonedBatchLeavesTheOldFilesAndNoTemporaries) {
  test::TempFolder folder;
  folder.write("a.json", "old a");
  {
    FileBatch batch;
    batch.stage_text(folder / "a.json", "new a");
    EXPECT_THROW(batch.stage(folder / "b.json", [](const fs::path&) { return false; }), std::runtime_error);
  }
  EXPECT_EQ(read(folder / "a.json"), "old a");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(FileBatch, AFolderThatCannotBeWrittenIsReported) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  test::TempFolder folder;
  ::chmod(folder.path().c_str(), 0500);
  FileBatch batch;
  EXPECT_THROW(batch.stage_text(folder / "a.json", "text"), std::runtime_error);
  ::chmod(folder.path().c_str(), 0700);
}

TEST(SafeFileStem, KeepsNamesInOneFolder) {
  struct Case {
    const char* name;
    const char* stem;
  };
  const Case cases[] = {
      {"sky", "sky"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"/abs/name", "_abs_name"},
      {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
      {"..", "texture"},
      {".", "texture"},
      {"", "texture"},
      {"tab\there", "tab_here"},
      {"Grüße", "Grüße"},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_file_stem(c.name), c.stem) << c.name;
  // Long names are cut, never inside a UTF-8 sequence.
  std::string long_name(199, 'a');
  long_name += "ü";
  long_name += std::string(50, 'b');
  const std::string stem = safe_file_stem(long_name);
  EXPECT_EQ(stem, std::string(199, 'a'));
}

TEST(InsideFolder, FollowsDotsAndLinks) {
  test::TempFolder folder;
  fs::create_directories(folder / "ws" / "Textures");
  const fs::path textures = folder / "ws" / "Textures";
  EXPECT_TRUE(inside_folder(folder / "ws", textures / "a.png"));
  EXPECT_TRUE(inside_folder(folder / "ws", textures / ".." / "b.png"));
  EXPECT_FALSE(inside_folder(folder / "ws", textures / ".." / ".." / "c.png"));
  EXPECT_FALSE(inside_folder(folder / "ws", fs::path("/etc/passwd")));
  EXPECT_FALSE(inside_folder(folder / "ws", folder / "ws"));
  fs::create_directory_symlink(folder.path(), textures / "out");
  EXPECT_FALSE(inside_folder(folder / "ws", textures / "out" / "d.png"));
}

TEST(JsonValues, ConversionsOfTheWorkspaceFiles) {
  using namespace json_values;
  EXPECT_EQ(read_index(json(7)), 7u);
  EXPECT_EQ(read_index(json(2.9)), 2u);
  EXPECT_EQ(read_index(json(true)), 1u);
  EXPECT_EQ(read_index(json(-1)), 0xFFFFFFFFu);  // an integer keeps its low bits
  EXPECT_THROW(read_index(json(-1.5)), std::out_of_range);
  EXPECT_THROW(read_index(json(1e20)), std::out_of_range);
  EXPECT_THROW(read_index(json("1")), json::type_error);
  EXPECT_EQ(read_int32(json(-3.7)), -3);
  EXPECT_FLOAT_EQ(read_float(json(true)), 1.0f);
  EXPECT_THROW(read_float(json(1e300)), std::out_of_range);
  EXPECT_DOUBLE_EQ(read_double(json(2)), 2.0);
  try {
    read_double(json(true));
    FAIL();
  } catch (const json::type_error& error) {
    EXPECT_NE(std::string(error.what()).find("type must be number, but is boolean"), std::string::npos);
  }
  EXPECT_THROW(read_bool(json(1)), json::type_error);
  EXPECT_THROW(read_string(json(5)), json::type_error);
  EXPECT_EQ(read_uint64(json(50.7)), 50u);
}

TEST(JsonValues, VisitsWhatTheLibraryIterates) {
  using namespace json_values;
  std::vector<json> seen;
  const auto visit = [&seen](const json& value) { seen.push_back(value); };
  visit_elements(json(nullptr), visit);
  EXPECT_TRUE(seen.empty());
  visit_elements(json::array({1, 2}), visit);
  visit_elements(json({{"b", 4}, {"a", 3}}), visit);
  visit_elements(json(5), visit);
  EXPECT_EQ(seen, (std::vector<json>{1, 2, 3, 4, 5}));
}

TEST(JsonValues, FileTextIsIndentedByFourWithALineEnd) {
  const json document = {{"b", 0.1f}, {"A", {1}}};
  EXPECT_EQ(json_values::to_file_text(document),
            "{\n    \"A\": [\n        1\n    ],\n    \"b\": 0.10000000149011612\n}\n");
  // Bytes that are not UTF-8 do not stop the write.
  EXPECT_EQ(json_values::to_file_text(json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"\n");
}

TEST(DepthPng, KeepsEverySixteenBitValue) {
  utils::Image<> image({3, 2}, utils::pix::Depth16);
  const std::uint16_t values[] = {0, 1, 255, 256, 0x1234, 0xFFFF};
  std::memcpy(image.data.data(), values, sizeof(values));
  const auto png = encode_depth_png(image);
  const utils::Image<> back = decode_depth_png(png);
  EXPECT_EQ(back.meta.format, utils::pix::Depth16);
  EXPECT_EQ(back.meta.size, image.meta.size);
  EXPECT_EQ(back.data, image.data);
}

TEST(DepthPng, RefusesOtherImagesAndBytes) {
  EXPECT_THROW(encode_depth_png(utils::Image<>({1, 1}, utils::pix::RGBA8)), std::invalid_argument);
  const std::vector<std::uint8_t> junk{1, 2, 3};
  EXPECT_THROW(decode_depth_png(junk), std::invalid_argument);
}

}  // namespace
}  // namespace corvan::k5
