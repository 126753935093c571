#pragma once
// The widgets' files: written whole in one step (a new file beside the target
// replaces it, so no half-written file is left behind) and read whole, with
// every failure told in words a user can read.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "widgets/common/op_result.hpp"

namespace corvan::k5 {

// A document larger than its reader takes (utils::document_too_large), or
// one whose parse would take more memory than a document may
// (utils::document_memory_too_large), is refused before anything is written.
OpResult write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Reads a whole file; fails for a missing, unreadable or non-regular file.
OpResult read_whole_file(const std::filesystem::path& path, std::string& bytes);

// Reads a whole file that holds one JSON value and nothing after it, as
// utils::read_json does: one nested too deep or too large for a document's
// memory is refused.
OpResult read_json_document(const std::filesystem::path& path, nlohmann::json& value);

}  // namespace corvan::k5
