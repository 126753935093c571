#pragma once
// Reading the JSON files the program keeps its documents in.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace corvan::utils {

// The largest JSON document a reader takes: a document grows several times
// over once parsed, and one of gigabytes received with a set would take the
// machine's memory before it could be refused. The documents the program
// writes stay far below it.
inline constexpr std::uint64_t kMaxDocumentBytes = std::uint64_t{256} << 20;

// The first JSON value in the file; what follows it is not read. A file that
// is not there gives null. A file that cannot be read as a regular file (see
// read_regular_file: a fifo, a device or a folder is refused without waiting)
// or one larger than kMaxDocumentBytes throws std::runtime_error naming it and
// saying why. Throws
// nlohmann::json::parse_error when the file holds no JSON value (an empty
// file included).
nlohmann::json read_json_file(const std::filesystem::path& path);

}  // namespace corvan::utils
