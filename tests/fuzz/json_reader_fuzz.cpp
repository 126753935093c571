// The program's JSON reader against the JSON library it stands in for: on
// any text, either both take it and give the same value (doubles to the
// bit, the same number kinds, key order and repeated keys), or both refuse
// it with the same exception, at the same place, for the same reason. What
// an error quotes of the text may differ (the library quotes all it read
// since the last string or number), and so may a document nested past the
// reader's bound, which the library reads (or finds an error in further on)
// and the reader refuses. The reader's charge is checked too: what it keeps
// is what a save works out from the values, and what it charges is given
// back when it refuses.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "foundation/json_file.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using nlohmann::json;

struct Outcome {
  bool read = false;
  json value;
  std::string error;  // the exception's kind and text, what it quotes left out
};

// The message without what it quotes of the text, which may itself read
// like the rest of a message: the quote runs to the end, or to the last
// "; expected <token>" the parser can say.
std::string without_quote(std::string what) {
  const auto quote = what.find("; last read: '");
  if (quote == std::string::npos) return what;
  std::string end;
  for (const char* expected : {"string literal", "':'", "']'", "'}'", "end of input", "'[', '{', or a literal"}) {
    const std::string tail = std::string("'; expected ") + expected;
    if (what.size() >= tail.size() && what.compare(what.size() - tail.size(), tail.size(), tail) == 0) end = tail;
  }
  return what.erase(quote) + end;
}

template <class Parse>
Outcome outcome(Parse&& parse) {
  Outcome result;
  try {
    result.value = parse();
    result.read = true;
  } catch (const json::parse_error& error) {
    result.error = "parse " + std::to_string(error.byte) + " " + without_quote(error.what());
  } catch (const json::out_of_range& error) {
    // "... number overflow parsing '<token>'": the token left out.
    std::string what = error.what();
    result.error = "range " + what.erase(std::min(what.find('\''), what.size()));
  }
  return result;
}

bool same(const json& a, const json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_number_float()) {
    const double x = a.get<double>(), y = b.get<double>();
    return std::memcmp(&x, &y, sizeof x) == 0;
  }
  if (a.is_array() || a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      if ((a.is_object() && i.key() != j.key()) || !same(*i, *j)) return false;
    }
    return true;
  }
  return a == b;
}

std::size_t depth(const json& value) {
  std::size_t deepest = 0;
  if (value.is_array() || value.is_object()) {
    for (const json& item : value) deepest = std::max(deepest, depth(item));
    return deepest + 1;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  corvan::fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(corvan::fuzz::as_text(data, size));
  for (const bool whole : {false, true}) {
    Outcome library = outcome([&] {
      json value;
      nlohmann::detail::json_sax_dom_parser<json> builder(value, true);
      json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, whole);
      return value;
    });
    if (library.read && depth(library.value) > corvan::utils::kMaxJsonDepth) continue;
    corvan::utils::JsonMemory memory;
    Outcome reader;
    try {
      reader = outcome([&] {
        return corvan::utils::parse_json(text, "fuzz",
                                         whole ? corvan::utils::JsonTail::refused : corvan::utils::JsonTail::ignored);
      });
    } catch (const std::runtime_error& error) {
      reader.error = std::string("refused ") + error.what();
    }
    // Nested past the bound: refused as soon as it is, where the library
    // reads on to the end or to a later error.
    if (!reader.read && reader.error.rfind("refused ", 0) == 0) {
      if (reader.error.find(" is nested deeper than ") == std::string::npos) __builtin_trap();
      continue;
    }
    if (reader.read != library.read) __builtin_trap();
    if (reader.read) {
      if (!same(reader.value, library.value)) __builtin_trap();
      // Kept: the values, as a save works out from them.
      if (corvan::utils::json_cost(reader.value, 0).held != memory.held()) __builtin_trap();
    } else {
      // The library steps back over a line feed that ended a number and
      // counts the column from it as 0; the reader gives the true column.
      // The byte is compared still.
      if (library.error.find(", column 0:") != std::string::npos) {
        for (std::string* error : {&library.error, &reader.error}) {
          const auto line = error->find(" at line ");
          if (line != std::string::npos) error->erase(line, error->find(':', line) - line);
        }
      }
      if (reader.error != library.error) __builtin_trap();
      if (memory.held() != 0) __builtin_trap();
    }
  }
  return 0;
}
