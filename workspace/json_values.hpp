#pragma once
// Reading the values of workspace files. The conversions are the JSON
// library's, except that numbers which do not fit the wanted type are refused
// instead of being converted with undefined results, and that a value meant
// to be a double is never read from a boolean.

#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace corvan::k5::json_values {

using nlohmann::json;

// The library's out-of-range error 403 for a missing key, its type error for
// a value that is not an object.
const json& required(const json& record, std::string_view key);
// Null when the record is not an object or has no such key.
const json* optional(const json& record, std::string_view key);
// The string under `key`; empty when there is none or it is not a string.
std::string_view optional_string(const json& record, std::string_view key);

// Any number or boolean; a floating value is truncated toward zero. A value
// outside the 32-bit range throws std::out_of_range "invalid vector subscript".
std::uint32_t read_index(const json& value);
std::int32_t read_int32(const json& value);
// As read_index, over the whole unsigned 64-bit range.
std::uint64_t read_uint64(const json& value);
// Any number or boolean, as single precision; a finite value beyond the range
// of float throws std::out_of_range.
float read_float(const json& value);
// Any number; a boolean throws the library's type error.
double read_double(const json& value);
bool read_bool(const json& value);
// The value's own string, valid as long as the value: a caller that only
// looks at it copies nothing.
const std::string& read_string(const json& value);

// Visits what the library iterates: the elements of an array, the values of
// an object in key order, nothing for null, any other value once.
void visit_elements(const json& value, const std::function<void(const json&)>& visit);
// How many values visit_elements visits.
std::uint64_t element_count(const json& value);

// Runs `work`, which works out what a load would make of data it may refuse:
// false when it throws for what the data hold (anything but the memory
// running out, which goes on), as the load then stops.
template <class Work>
bool went_through(Work&& work) {
  try {
    work();
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

// The memory the copies a load keeps of a document's names take: every
// string under "name", "Name" or "Type", which become the names of the
// objects, meshes, materials and tasks made, each copied once. Charged as a
// load reads the document and counted by a save before it writes it.
std::uint64_t kept_names_bytes(const json& document);
// The same for one name.
std::uint64_t kept_name_bytes(std::string_view name);

// The text of a workspace file: four-space indentation and one line end.
// Bytes that are not UTF-8 are written as the replacement character.
std::string to_file_text(const json& document);

// The library's type error with its usual text ("type must be number, but is ...").
[[noreturn]] void throw_type_error(const char* wanted, const json& value);

}  // namespace corvan::k5::json_values
