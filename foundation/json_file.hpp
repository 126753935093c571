#pragma once
// Reading the JSON files the program keeps its documents in.

#include <filesystem>
#include <nlohmann/json.hpp>

namespace corvan::utils {

// The first JSON value in the file; what follows it is not read. A file that
// is not there gives null; a status query that fails for another reason
// throws std::filesystem::filesystem_error. Throws nlohmann::json::parse_error
// when the file holds no JSON value (an empty file included).
nlohmann::json read_json_file(const std::filesystem::path& path);

}  // namespace corvan::utils
