#pragma once
// Reading and writing whole files in one call.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvan::utils {

// The file's text with CR LF line ends turned into LF. A file that cannot be
// opened gives an empty string; nothing is thrown or logged.
std::string read_text_file(const std::string& path);

// The file's bytes. Throws std::ios_base::failure when the file cannot be
// opened or read completely.
std::vector<std::uint8_t> read_binary_file(const std::string& path);

// Replaces the file's content with `bytes`, unchanged. Returns false, after
// logging the failure at error level, when the file could not be created or
// written completely.
bool write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
bool write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace corvan::utils
