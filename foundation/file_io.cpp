#include "foundation/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

namespace {

std::function<bool(const std::filesystem::path&)>& file_fault() {
  static std::function<bool(const std::filesystem::path&)> fault;
  return fault;
}

bool faulted(const std::filesystem::path& path) { return file_fault() && file_fault()(path); }

std::error_code last_error() { return {errno, std::generic_category()}; }

bool write_all(int descriptor, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

void set_file_fault(std::function<bool(const std::filesystem::path&)> fault) { file_fault() = std::move(fault); }

bool write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool written = descriptor >= 0;
  if (written && faulted(path)) {
    // As a disk that fills up or a crash would leave it: part of the file.
    write_all(descriptor, bytes.first(bytes.size() / 2));
    written = false;
  }
  written = written && write_all(descriptor, bytes) && ::fsync(descriptor) == 0;
  if (descriptor >= 0) written = ::close(descriptor) == 0 && written;
  if (written) return true;
  k5::log_error("Cannot write file {}", path.string());
  return false;
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (faulted(to)) return std::make_error_code(std::errc::io_error);
  struct stat old_file {};
  if (::stat(to.c_str(), &old_file) == 0 && ::chmod(from.c_str(), old_file.st_mode & 07777) != 0) return last_error();
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return sync_folder(to.has_parent_path() ? to.parent_path() : std::filesystem::path("."));
}

std::error_code remove_file(const std::filesystem::path& path) {
  if (faulted(path)) return std::make_error_code(std::errc::io_error);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return last_error();
  return {};
}

std::error_code sync_folder(const std::filesystem::path& folder) {
  if (faulted(folder)) return std::make_error_code(std::errc::io_error);
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return last_error();
  const bool synced = ::fsync(descriptor) == 0;
  const std::error_code error = synced ? std::error_code() : last_error();
  ::close(descriptor);
  return error;
}

bool write_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace corvan::utils
