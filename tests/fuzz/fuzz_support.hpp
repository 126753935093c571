#pragma once
// What the fuzz targets share: a scratch folder of the process, files written
// from the input, inputs split into several files, and quiet loggers (a log
// line per input would cost more than the reading it reports).

#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace corvan::fuzz {

namespace fs = std::filesystem;

// One folder per fuzzing process, left behind on purpose: libFuzzer ends the
// process with _exit, and the folder is in the temporary directory.
inline const fs::path& scratch() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "halvern-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return folder;
}

inline void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios_base::binary | std::ios_base::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The parts of an input that holds several files: each line "#file" ends a part.
inline std::vector<std::string_view> split_files(std::string_view input, std::size_t count) {
  static constexpr std::string_view separator = "\n#file\n";
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const std::size_t at = input.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + separator.size());
  }
  parts.push_back(input);
  return parts;
}

// Loggers made before or after this stay silent.
inline void quiet_logs() {
  spdlog::set_level(spdlog::level::off);
  spdlog::set_automatic_registration(true);
}

}  // namespace corvan::fuzz
