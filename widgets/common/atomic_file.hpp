#pragma once
// Whole-file writes that never leave a half-written file behind: the bytes go
// to a new file beside the target, which then replaces the target in one step.

#include <filesystem>
#include <string_view>

#include "widgets/common/op_result.hpp"

namespace corvan::k5 {

OpResult write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Reads a whole file; fails for a missing, unreadable or non-regular file.
OpResult read_whole_file(const std::filesystem::path& path, std::string& bytes);

}  // namespace corvan::k5
