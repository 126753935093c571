#include "foundation/json_file.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <system_error>

#include "support/size_limits.hpp"
#include "support/temp_folder.hpp"
#include "support/thread_allocations.hpp"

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

// The reader reads what the library reads, as the library reads it: the same
// values (doubles to the bit), the same exceptions and the same messages,
// but for how much of a token a message quotes.
TEST(ParseJson, ReadsAsTheLibraryReads) {
  const std::string texts[] = {
      R"({"b": [1, -2, 3.5e-3, 18446744073709551615, -9223372036854775808, 18446744073709551616], "a": null})",
      R"(["\u00e9\ud83d\ude00\n\t\"\\\/", "é", true, false, -0, -0.0, 1e-400, 4.9e-324, 0e400])",
      "\xef\xbb\xbf  {\"a\": 1, \"a\": 2}\n",
      std::string("[1]\0trailing", 12),
      "[1,]",
      "{\"a\" 1}",
      "{1: 2}",
      "[1 2]",
      "{\"a\": 1 \"b\"}",
      "",
      "   ",
      "[",
      "01",
      "-",
      "1.",
      "1e",
      "1e+",
      ".5",
      "tru",
      "nul",
      "x",
      "\"\x01\"",
      "\"\xc3\"",
      "\"\xed\xa0\x80\"",
      "\"\\ud800x\"",
      "\"\\udc00\"",
      "\"\\u12G4\"",
      "\"\\x\"",
      "\xef\xbb",
      "[1,\n2,\n]",
      "1e400",
      "[-1e400]",
      "{\"a\": 1} x",
  };
  // What the messages quote of the text is left out: the library quotes all
  // it read since the last string or number.
  const auto outcome = [](const std::function<nlohmann::json()>& parse) {
    try {
      return "value " + parse().dump() + " " + parse().type_name();
    } catch (const nlohmann::json::exception& error) {
      std::string what = error.what();
      if (const auto quote = what.find("; last read: '"); quote != std::string::npos) {
        what.erase(quote, what.find("; expected", quote) - quote);
      }
      return what;
    }
  };
  for (const std::string& text : texts) {
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(text + (whole ? " (whole)" : ""));
      const std::string library = outcome([&] {
        nlohmann::json value;
        nlohmann::detail::json_sax_dom_parser<nlohmann::json> builder(value, true);
        nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, whole);
        return value;
      });
      EXPECT_EQ(outcome([&] { return parse_json(text, "t", whole ? JsonTail::refused : JsonTail::ignored); }), library);
    }
  }
}

// An error quotes no more than the first bytes of the token it stopped at,
// however long the token, and throws the same type for a long token as for
// a short one; a document broken at its end is refused taking no more
// memory than its text and what was read of it.
TEST(ParseJson, AnErrorQuotesOnlyTheStartOfWhatItStoppedAt) {
  const std::size_t mebibyte = std::size_t{1} << 20;
  std::string runs = "[null";
  while (runs.size() < mebibyte) runs += std::string(60'000, '\n') + ",null";
  struct Case {
    std::string text;
    std::string quoted;  // the start of what the message quotes
    bool overflow;       // a number past the range of a double
  };
  const Case cases[] = {
      {"[\"" + std::string(mebibyte, 'a') + "\n\"]", "last read: '\"aaaaaaaaa", false},
      {"[" + std::string(mebibyte, '1') + "x]", "number overflow parsing '111111111", true},
      {"[1e400]", "number overflow parsing '1e400'", true},
      {"[tru" + std::string(mebibyte, 'e') + "]", "last read: 'e'", false},
      {"[" + std::string(mebibyte, '\n') + "x", "last read: 'x'", false},
      {runs + "x", "last read: 'x'", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    try {
      JsonMemory memory;
      parse_json(c.text, "long");
      ADD_FAILURE() << "parsed";
    } catch (const nlohmann::json::exception& error) {
      const std::string what = error.what();
      EXPECT_LT(what.size(), 300u) << what.substr(0, 400);
      EXPECT_NE(what.find(c.quoted), std::string::npos) << what.substr(0, 400);
      EXPECT_EQ(dynamic_cast<const nlohmann::json::out_of_range*>(&error) != nullptr, c.overflow) << what;
      EXPECT_EQ(dynamic_cast<const nlohmann::json::parse_error*>(&error) != nullptr, !c.overflow) << what;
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
      // Blocks this large are whole pages, or less where the allocator
      // serves them from its heap.
      {"strings of 143 KB", repeated("[", "\"" + std::string(143'000, 'p') + "\",", "]", bytes)},
      {"long strings and a repeated key",
       repeated(R"({"a": )" + repeated("[", "\"" + std::string(100, 'r') + "\",", "]", 32'000) + R"(, "a": [)",
                "\"" + std::string(100, 's') + "\",", "]}", bytes)},
      {"blanks between literals", repeated("[", "null    \n\t  ,  true\r\n,", "]", bytes)},
      {"long strings with escapes and characters of several bytes",
       repeated("[", "\"" + std::string(40, 'e') + "\\n\\u00e9\\ud83d\\ude00\xc3\xa9\",", "]", bytes)},
  };
}

// The heap the program's allocations take, block by block as the allocator
// lays them out, and the most it took since the last reset.
struct HeapUse {
  static inline std::int64_t now = 0;
  static inline std::int64_t most = 0;
  static std::int64_t block(void* p) { return static_cast<std::int64_t>(::malloc_usable_size(p)) + 8; }
  static void* take(std::size_t size) {
    void* p = std::malloc(size);
    if (p) most = std::max(most, now += block(p));
    return p;
  }
  static void give(void* p) {
    if (p) now -= block(p);
    std::free(p);
  }
  // Counts while it lives.
  struct Watch {
    Watch() {
      now = most = 0;
      ::test::thread_allocations::heap_take = &take;
      ::test::thread_allocations::heap_give = &give;
    }
    ~Watch() {
      ::test::thread_allocations::heap_take = std::malloc;
      ::test::thread_allocations::heap_give = std::free;
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
  };
};

// A parse is charged what it takes, as the allocator hands it out: at its
// peak (the text, the values and nothing else), and what it holds after; a
// document broken at its very end takes no more than a sound one; freeing
// the values takes nothing. The charge a save works out from the values
// before it writes them is the parse's own, and so is the one worked out
// from the text alone.
TEST(JsonMemory, ADocumentIsChargedTheMemoryItTakes) {
  const test::TempFolder folder;
  for (const Shape& shape : shapes(1 << 18)) {
    SCOPED_TRACE(shape.name);
    const auto file = folder.write("shape.json", shape.text);
    std::string broken = shape.text;
    broken.back() = 'x';
    const auto broken_file = folder.write("broken.json", broken);
    JsonMemory memory;
    nlohmann::json value;
#if !defined(__SANITIZE_ADDRESS__)
    // Never less than the heap (but for a few small blocks of the reader's
    // own), and not more than a page in a block of the smallest mapped size.
    const auto near = [](std::int64_t heap, std::uint64_t charged) {
      EXPECT_GE(4096 + static_cast<double>(charged), static_cast<double>(heap));
      EXPECT_LE(static_cast<double>(charged), 4096 + 1.03 * static_cast<double>(heap));
    };
    {
      const HeapUse::Watch watch;
      value = read_json_file(file);
      near(HeapUse::now, memory.held());
      near(HeapUse::most, memory.peak());
    }
    {
      JsonMemory broken_memory;
      const HeapUse::Watch watch;
      EXPECT_THROW(read_json_file(broken_file), nlohmann::json::parse_error);
      EXPECT_LE(static_cast<double>(HeapUse::most), 4096 + 1.01 * static_cast<double>(broken_memory.peak()));
      EXPECT_LE(broken_memory.peak(), memory.peak());
      EXPECT_EQ(broken_memory.held(), 0u);
    }
    {
      const HeapUse::Watch watch;
      dispose_json(value);
      EXPECT_EQ(HeapUse::most, 0) << "freeing took memory";
    }
#endif
    JsonMemory kept;
    value = read_json_file(file);
    const JsonCost from_values = json_cost(value, shape.text.size());
    const JsonCost from_text = json_cost(shape.text, shape.name);
    // From the text, the read's own charge, a value given again under a
    // repeated key letting go of the one before as the read does.
    EXPECT_EQ(from_text.peak, kept.peak());
    EXPECT_EQ(from_text.held, kept.held());
    if (std::string(shape.name).find("repeated") == std::string::npos) {
      EXPECT_EQ(from_values.held, kept.held());
      EXPECT_EQ(from_values.peak, kept.peak());
    }
    // No shape takes more than a readers' cheap check assumes.
    EXPECT_LE(from_text.peak, 64 * shape.text.size());
  }
}

// A save writes a string that is not UTF-8 with replacement characters, of
// three bytes each: what it works out is what reading that text back takes.
// A value nested too deep to read back is refused before it is written.
TEST(JsonMemory, ASaveCountsStringsAsItWritesThem) {
  std::mt19937 random(5);
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 40, ' ');
    for (char& c : text) c = static_cast<char>(random() % 4 == 0 ? 0x80 + random() % 0x80 : random() % 0x100);
    const nlohmann::json value = {{text, text}};
    const std::string written = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_EQ(json_cost(value, written.size()).held, json_cost(written, "w").held) << nlohmann::json(written).dump();
  }
  nlohmann::json deep = 0;
  for (std::size_t level = 0; level <= kMaxJsonDepth; ++level) deep = nlohmann::json::array({std::move(deep)});
  const JsonCost cost = json_cost(deep, 0);
  EXPECT_EQ(cost.depth, kMaxJsonDepth + 1);
  EXPECT_EQ(load_memory_too_large({{"deep.json", cost}}),
            "Cannot save deep.json: it would be nested deeper than 512 levels, more than its reader takes");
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

// A value given again under a repeated key lets go of the one before: the
// check of a document and its cost worked out from the text refuse exactly
// what reading it refuses, at one byte under its peak and not at its peak.
TEST(JsonMemory, TheCheckAndTheCostRefuseWhatTheReadRefuses) {
  const test::TempFolder folder;
  std::string numbers = "[";
  for (int i = 0; i < 262'144; ++i) numbers += i == 0 ? "0" : ",0";
  numbers += "]";
  std::string text = "{";
  for (int i = 0; i < 16; ++i) text += std::string(i == 0 ? "" : ", ") + "\"a\": " + numbers;
  text += "}";
  const auto file = folder.write("repeated.json", text);
  std::uint64_t peak = 0;
  {
    JsonMemory measured;
    read_json_file(file);
    peak = measured.peak();
  }
  {
    const test::LoadMemoryLimit limit(peak);
    EXPECT_NO_THROW(read_json_file(file));
    EXPECT_NO_THROW(check_json_file(file));
    const JsonCost cost = json_cost(text, "repeated.json");
    EXPECT_FALSE(cost.past_limit);
    EXPECT_EQ(cost.peak, peak);
  }
  const test::LoadMemoryLimit limit(peak - 1);
  EXPECT_THROW(read_json_file(file), std::runtime_error);
  EXPECT_THROW(check_json_file(file), std::runtime_error);
  const JsonCost cost = json_cost(text, "repeated.json");
  EXPECT_TRUE(cost.past_limit);
  EXPECT_EQ(load_memory_too_large({{"repeated.json", cost}}, JsonMemory::Holder::document),
            "Cannot save repeated.json: reading it back would take more memory than the " + std::to_string(peak - 1) +
                " bytes a document may take");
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

// The check a save keeps while it makes its textures' figures exact, one at
// a time: after every change it says what the walk of the whole list says,
// and over 10,000 entries, each changed once, it visits a few dozen entries
// a change rather than the list.
TEST(JsonMemory, TheCheckOfAListChangedOneEntryAtATimeIsTheWalksAndGrowsWithTheLog) {
  const test::LoadMemoryLimit limit(1'000'000);
  std::mt19937 random(7);
  const auto any_cost = [&]() {
    JsonCost cost;
    cost.held = random() % 20'000;
    cost.peak = cost.held + random() % 200'000;
    const unsigned odd = random() % 200;
    if (odd == 0) cost.past_limit = true;
    if (odd == 1) cost.depth = kMaxJsonDepth + 1;
    return cost;
  };
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{100}}) {
    SCOPED_TRACE(length);
    std::vector<std::pair<std::filesystem::path, JsonCost>> list;
    for (std::size_t i = 0; i < length; ++i) list.emplace_back("entry " + std::to_string(i), JsonCost{});
    LoadMemoryCheck check(list);
    EXPECT_EQ(check.refusal(), "");
    for (int change = 0; change < 2'000 && length > 0; ++change) {
      const std::size_t index = random() % length;
      list[index].second = any_cost();
      check.update(index, list[index].second);
      ASSERT_EQ(check.refusal(), load_memory_too_large(list)) << "change " << change;
    }
  }
  const std::size_t length = 10'000;
  std::vector<std::pair<std::filesystem::path, JsonCost>> list(length, {"texture", JsonCost{10, 20, 0}});
  LoadMemoryCheck check(list);
  const std::uint64_t building = check.visits();
  EXPECT_LT(building, 2 * length);
  for (std::size_t i = 0; i < length; ++i) {
    check.update(i, JsonCost{90, 100, 0});
    ASSERT_EQ(check.refusal(), "");
  }
  // log2 of 16,384 entries' tree a change.
  EXPECT_LE(check.visits() - building, 14 * length);
}

}  // namespace
}  // namespace corvan::utils
