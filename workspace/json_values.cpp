/*
 * Reads JSON values with range and type checks. Integer reads share one template that truncates a
 * floating value and checks its range before the cast. The other readers check the type and throw
 * the library's own type error, while the optional lookups give null or an empty view instead of
 * throwing. The file also sums what a load's copies of names take by walking a whole document,
 * renders a document as file text, and defines note_failure, which run_guarded calls to log a
 * failure and keep its reason.
 */
#include "workspace/json_values.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "foundation/json_file.hpp"
#include "foundation/log.hpp"
#include "workspace/json_guard.hpp"

namespace corvan::k5::json_values {

namespace {

// The same exception and text as an out-of-range vector subscript, which the header promises for
// read_index and its kin.
[[noreturn]] void throw_subscript() { throw std::out_of_range("invalid vector subscript"); }

// A number or boolean truncated toward zero, checked against [low, high].
template <class Integer>
Integer read_integer(const json& value) {
  // 0 for the unsigned types and -2^31 for int32; both are exact as doubles.
  constexpr auto low = static_cast<double>(std::numeric_limits<Integer>::min());
  // The first double above the largest value: 2^32, 2^31 or 2^64.
  constexpr double high = static_cast<double>(std::numeric_limits<Integer>::max()) + 1.0;
  // A boolean becomes 0 or 1 before any range check; both fit every Integer.
  if (value.is_boolean()) return static_cast<Integer>(value.get<bool>() ? 1 : 0);
  if (value.is_number_float()) {
    const double number = std::trunc(value.get<double>());
    // Written as a negated test so that NaN, which fails both comparisons, throws too, as do the
    // infinities. For uint32, 4294967295.9 truncates to 4294967295, which is below 2^32 and
    // passes, while 4294967296.0 throws.
    if (!(number >= low && number < high)) throw_subscript();
    return static_cast<Integer>(number);
  }
  // Strings, null, arrays and objects get type error 302.
  if (!value.is_number()) throw_type_error("number", value);
  // The library keeps the low bits of an integer of another width.
  return value.get<Integer>();
}

}  // namespace

// Id 302 is the one the library itself raises when get meets a value of the wrong type.
void throw_type_error(const char* wanted, const json& value) {
  throw json::type_error::create(302, std::string("type must be ") + wanted + ", but is " + value.type_name(), &value);
}

const json& required(const json& record, std::string_view key) { return record.at(std::string(key)); }

// Checked first, so that null, arrays and scalars give null without a lookup.
const json* optional(const json& record, std::string_view key) {
  if (!record.is_object()) return nullptr;
  const auto found = record.find(std::string(key));
  return found == record.end() ? nullptr : &*found;
}

// The view points into the record's own string, so it is valid only while that value lives
// unchanged.
std::string_view optional_string(const json& record, std::string_view key) {
  const json* value = optional(record, key);
  return value && value->is_string() ? std::string_view(value->get_ref<const std::string&>()) : std::string_view();
}

std::uint32_t read_index(const json& value) { return read_integer<std::uint32_t>(value); }
std::int32_t read_int32(const json& value) { return read_integer<std::int32_t>(value); }
std::uint64_t read_uint64(const json& value) { return read_integer<std::uint64_t>(value); }

float read_float(const json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0f : 0.0f;
  if (!value.is_number()) throw_type_error("number", value);
  const double number = value.get<double>();
  // Only finite values are checked: 3.5e38 exceeds the float maximum of about 3.4028e38 and
  // throws, while NaN and the infinities pass into the float as they are.
  if (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max()) {
    throw std::out_of_range("number out of the range of float");
  }
  return static_cast<float>(number);
}

double read_double(const json& value) {
  // Unlike read_float, a boolean is refused here.
  if (!value.is_number()) throw_type_error("number", value);
  return value.get<double>();
}

bool read_bool(const json& value) {
  if (!value.is_boolean()) throw_type_error("boolean", value);
  return value.get<bool>();
}

const std::string& read_string(const json& value) {
  if (!value.is_string()) throw_type_error("string", value);
  return value.get_ref<const std::string&>();
}

void visit_elements(const json& value, const std::function<void(const json&)>& visit) {
  // Null counts as no elements, so a null list visits nothing.
  if (value.is_null()) return;
  if (value.is_array() || value.is_object()) {
    for (const auto& element : value) visit(element);
    return;
  }
  visit(value);
}

// Must stay in step with visit_elements, so that a count matches the visits: 0 for null, the size
// for containers, 1 for any scalar.
std::uint64_t element_count(const json& value) {
  if (value.is_null()) return 0;
  return value.is_array() || value.is_object() ? value.size() : 1;
}

namespace {

// One call a level; documents are read no deeper than the reader's bound.
void add_kept_names(const json& value, std::uint64_t& bytes) {
  if (value.is_array()) {
    for (const json& item : value) add_kept_names(item, bytes);
  } else if (value.is_object()) {
    // The object's own map gives the keys with the members.
    for (const auto& [key, member] : *value.get_ptr<const json::object_t*>()) {
      // Only string members count, at any depth; a non-string "name" is still walked into.
      if (member.is_string() && (key == "name" || key == "Name" || key == "Type")) {
        bytes += kept_name_bytes(member.get_ref<const std::string&>());
      }
      add_kept_names(member, bytes);
    }
  }
}

}  // namespace

std::uint64_t kept_name_bytes(std::string_view name) {
  // A name copied into a string that held a short one in place (an object's,
  // named after it is made) takes at least twice the room that string had.
  const std::size_t in_place = std::string().capacity();
  const std::size_t length = name.size();
  // With 15 characters in place, a 20-character name is charged as 30, a 40-character one as 40,
  // and a 10-character one at its own length.
  return utils::string_copy_bytes(length > in_place ? std::max(length, 2 * in_place) : length);
}

std::uint64_t kept_names_bytes(const json& document) {
  std::uint64_t bytes = 0;
  add_kept_names(document, bytes);
  return bytes;
}

std::string to_file_text(const json& document) {
  return document.dump(4, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace corvan::k5::json_values

namespace corvan::k5 {

void note_failure(const char* what, const char* reason, std::string& error) noexcept {
  // The assignment and the log formatting may allocate; the catch keeps the noexcept promise,
  // since an escaping exception would end the program.
  try {
    error = reason;
    log_error("{}: {}", what, reason);
  } catch (...) {
    // Nothing more can be told without memory.
  }
}

void note_failure(const char* what, const std::exception_ptr& failure, std::string& error) noexcept {
  try {
    // Rethrowing is the only way to see inside an exception_ptr; the handlers below pick what()
    // for standard exceptions.
    std::rethrow_exception(failure);
  } catch (const std::exception& caught) {
    note_failure(what, caught.what(), error);
  } catch (...) {
    note_failure(what, "unknown error", error);
  }
}

}  // namespace corvan::k5
