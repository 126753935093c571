#include "foundation/file_io.hpp"

#include <fstream>
#include <sstream>

#include "foundation/log.hpp"

namespace corvan::utils {

std::string read_text_file(const std::string& path) {
  std::string text;
  std::ifstream file;
  file.exceptions(std::ios_base::badbit);
  file.open(path);
  if (!file.is_open()) return text;
  std::ostringstream content;
  content << file.rdbuf();
  file.close();
  text = std::move(content).str();

  // Text files written on other systems end their lines with CR LF.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    text[kept++] = text[i];
  }
  text.resize(kept);
  return text;
}

std::vector<std::uint8_t> read_binary_file(const std::string& path) {
  std::ifstream file(path, std::ios_base::in | std::ios_base::binary);
  file.exceptions(std::ios_base::failbit | std::ios_base::badbit);
  file.seekg(0, std::ios_base::end);
  const auto size = static_cast<std::size_t>(file.tellg());
  file.seekg(0, std::ios_base::beg);
  std::vector<std::uint8_t> bytes(size);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  return bytes;
}

bool write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream file(path, std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
  if (file.is_open()) {
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.flush();
    file.close();
  }
  if (!file.is_open() && file.good()) return true;
  k5::log_error("Cannot write file {}", path.string());
  return false;
}

bool write_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace corvan::utils
