#include "foundation/json_file.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "support/size_limits.hpp"
#include "support/temp_folder.hpp"

namespace corvan::utils {
namespace {

TEST(ReadJsonFile, AMissingFileIsNullAndTextAfterTheFirstValueIsNotRead) {
  const test::TempFolder folder;
  EXPECT_TRUE(read_json_file(folder / "none.json").is_null());
  folder.write("two.json", R"({"a": 1} {"b": 2})");
  EXPECT_EQ(read_json_file(folder / "two.json"), nlohmann::json({{"a", 1}}));
  EXPECT_THROW(parse_json(R"({"a": 1} {"b": 2})", "two", JsonTail::refused), nlohmann::json::parse_error);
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

std::string nested(std::size_t depth, const std::string& open, const std::string& inner, const std::string& close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// Whatever nests, and wherever in the document: up to the bound it is read
// and can be copied, written and compared; past it, or unclosed a million
// deep, it is refused at read, naming the file and the bound, and the
// process lives on.
TEST(ParseJson, DocumentsNestedPastTheBoundAreRefusedAtRead) {
  const test::TempFolder folder;
  const std::size_t bound = kMaxJsonDepth;
  struct Case {
    const char* name;
    std::string text;
    bool read;
  };
  const Case cases[] = {
      {"arrays at the bound", nested(bound, "[", "0", "]"), true},
      {"arrays past it", nested(bound + 1, "[", "", "]"), false},
      {"objects at the bound", nested(bound, "{\"a\":", "0", "}"), true},
      {"objects past it", nested(bound + 1, "{\"a\":", "{}", "}"), false},
      {"deep inside a member no reader asks for",
       R"({"Components": [{"key": "Mesh", "data": {"unused": )" + nested(bound - 3, "[", "", "]") + "}}]}", false},
      {"unclosed a million deep", std::string(1'000'000, '['), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = folder.write("deep.json", c.text);
    const std::string refusal = file.string() + " is nested deeper than " + std::to_string(bound) + " levels";
    for (const auto& read : std::initializer_list<std::function<nlohmann::json()>>{
             [&] { return read_json_file(file); }, [&] { return parse_json(c.text, file); }}) {
      if (c.read) {
        const nlohmann::json value = read();
        const nlohmann::json copy = value;
        EXPECT_EQ(copy, value);
        EXPECT_EQ(nlohmann::json::parse(copy.dump()), value);
      } else {
        try {
          read();
          ADD_FAILURE() << "read";
        } catch (const std::runtime_error& error) {
          EXPECT_EQ(error.what(), refusal);
        }
      }
    }
  }
}

// A token of a mebibyte that the parser stops in is not quoted whole; a
// short one reads as the library says it.
TEST(ParseJson, AnErrorQuotesOnlyTheStartOfWhatItStoppedAt) {
  const std::string cases[] = {"[\"" + std::string(1 << 20, 'a') + "\n\"]", "[" + std::string(1 << 20, '1') + "x]",
                               "[tru" + std::string(1 << 20, 'e') + "]"};
  for (const std::string& text : cases) {
    try {
      parse_json(text, "long");
      ADD_FAILURE() << "parsed";
    } catch (const nlohmann::json::parse_error& error) {
      EXPECT_LT(std::string(error.what()).size(), 400u) << std::string(error.what()).substr(0, 400);
    }
  }
  try {
    parse_json("[1,]", "short");
    ADD_FAILURE() << "parsed";
  } catch (const nlohmann::json::parse_error& error) {
    try {
      const nlohmann::json unused = nlohmann::json::parse("[1,]");
    } catch (const nlohmann::json::parse_error& library) {
      EXPECT_STREQ(error.what(), library.what());
    }
  }
}

// Shapes that take the most memory for their text, the editor's own, and
// one with long strings and repeated keys.
struct Shape {
  const char* name;
  std::string text;
};

std::string repeated(const std::string& head, const std::string& item, const std::string& tail, std::size_t bytes) {
  std::string text = head;
  while (text.size() < bytes) text += item;
  text.pop_back();  // the last separator
  return text + tail;
}

std::vector<Shape> shapes(std::size_t bytes) {
  std::string members = "{";
  for (int i = 0; members.size() < bytes; ++i) members += "\"member " + std::to_string(i) + "\": {},";
  members.back() = '}';
  return {
      {"empty objects", repeated("[", "{},", "]", bytes)},
      {"empty arrays", repeated("[", "[],", "]", bytes)},
      {"empty strings", repeated("[", "\"\",", "]", bytes)},
      {"zeros", repeated("[", "0,", "]", bytes)},
      {"nested arrays", repeated("[", nested(kMaxJsonDepth - 1, "[", "", "]") + ",", "]", bytes)},
      {"members", members},
      {"editor's meshes",
       repeated(R"({"Meshes": [)", R"({"MeshID": 3, "Name": "Sphere", "Points": {"Vertices": [[0.5, -0.25, 1e-3]]}},)",
                "]}", bytes)},
      {"a long string", "[\"" + std::string(bytes, 's') + "\"]"},
      {"long strings and a repeated key",
       repeated(R"({"a": 1, "a": [)", "\"" + std::string(100, 's') + "\",", "]}", bytes)},
  };
}

// A parse is charged what its values take, as the allocator hands it out:
// the charge of each shape is what the heap grew by, the charge a save
// works out from the values before it writes them is at least that, and the
// charge worked out from the text alone is the parse's own.
TEST(JsonMemory, ADocumentIsChargedTheMemoryItsValuesTake) {
  for (const Shape& shape : shapes(1 << 18)) {
    SCOPED_TRACE(shape.name);
    const struct mallinfo2 before = ::mallinfo2();
    JsonMemory memory;
    const nlohmann::json value = parse_json(shape.text, shape.name);
    const struct mallinfo2 after = ::mallinfo2();
#if !defined(__SANITIZE_ADDRESS__)
    const double grown = static_cast<double>((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd));
    EXPECT_NEAR(static_cast<double>(memory.held()), grown, grown * 0.01);
#else
    static_cast<void>(before);
    static_cast<void>(after);
#endif
    const JsonCost from_values = json_cost(value, shape.text.size());
    const JsonCost from_text = json_cost(shape.text, shape.name);
    EXPECT_GE(memory.peak(), memory.held() + shape.text.size());
    EXPECT_GE(from_values.peak, memory.peak());
    if (std::string(shape.name).find("repeated") == std::string::npos) {
      EXPECT_EQ(from_text.peak, memory.peak());
      EXPECT_EQ(from_text.held, memory.held());
      EXPECT_EQ(from_values.held, memory.held());
    } else {
      // The repeated key is charged twice.
      EXPECT_GT(from_text.peak, memory.peak());
      EXPECT_GT(from_text.held, memory.held());
    }
    // The parser's own copies of a long token are charged while it runs.
    if (std::string(shape.name) == "a long string") {
      EXPECT_GE(memory.peak(), 8 * shape.text.size());
    }
    // No shape takes more than a readers' cheap check assumes.
    EXPECT_LE(from_text.peak, 64 * shape.text.size());
  }
}

// The documents read while a set's memory is open are held together: one
// that fits alone is refused once the others hold the rest, naming it,
// before its text is read; closed, the memory is free again, and a document
// read alone is refused in a document's words.
TEST(JsonMemory, ASetPastItsBudgetIsRefusedNamingTheFileBeingRead) {
  const test::TempFolder folder;
  const std::string text = shapes(100'000).front().text;
  const auto first = folder.write("first.json", text);
  const auto second = folder.write("second.json", text);
  const std::uint64_t one = json_cost(text, "one").held;
  const test::LoadMemoryLimit limit(one + json_cost(text, "one").peak - 1);
  {
    JsonMemory set;
    EXPECT_NO_THROW(check_json_file(second));
    EXPECT_EQ(set.held(), 0u) << "a value not kept is charged only while it is parsed";
    const nlohmann::json kept = read_json_file(first);
    EXPECT_EQ(set.held(), one);
    try {
      read_json_file(second);
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), "Cannot read " + second.string() + ": the set needs more memory than a set may take (" +
                                  std::to_string(max_load_memory()) + " bytes)");
    }
    EXPECT_EQ(set.held(), one) << "a refused parse lets go of its charge";
  }
  EXPECT_EQ(read_json_file(second), nlohmann::json::parse(text));

  // Text alone past the budget: refused by its size, never read.
  std::filesystem::resize_file(folder.write("sparse.json", "[0"), max_load_memory() + 1);
  try {
    read_json_file(folder / "sparse.json");
    ADD_FAILURE() << "read";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(error.what(), "Cannot read " + (folder / "sparse.json").string() +
                                ": it needs more memory than a document may take (" +
                                std::to_string(max_load_memory()) + " bytes)");
  }
}

// A save refuses what its load would: at the document where the load would
// pass the budget, or not at all.
TEST(JsonMemory, ASaveIsRefusedWhereItsLoadWouldPassTheBudget) {
  const std::string text = shapes(100'000).front().text;
  const JsonCost cost = json_cost(text, "one");
  const test::LoadMemoryLimit limit(cost.held + cost.peak);
  EXPECT_EQ(load_memory_too_large({{"a.json", cost}, {"b.json", cost}}), "");
  const std::string refusal = load_memory_too_large({{"a.json", cost}, {"b.json", cost}, {"c.json", cost}});
  EXPECT_EQ(refusal, "Cannot save c.json: reading it back would take " + std::to_string(2 * cost.held + cost.peak) +
                         " bytes of memory, more than the " + std::to_string(cost.held + cost.peak) +
                         " bytes a set may take");
  // A document read alone: refused by its own peak.
  const test::LoadMemoryLimit lower(cost.peak - 1);
  EXPECT_NE(document_memory_too_large("d.json", text).find("a document may take"), std::string::npos);
  EXPECT_EQ(document_memory_too_large("d.json", "[]"), "");
}

}  // namespace
}  // namespace corvan::utils
