#include "widgets/common/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace corvan::k5 {

namespace {
std::string system_error_text(int code) { return std::strerror(code); }

bool write_all(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}
}  // namespace

OpResult write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::string temporary = path.string() + ".partial-XXXXXX";
  const int descriptor = ::mkstemp(temporary.data());
  if (descriptor < 0) return OpResult::failed("Cannot create " + path.string() + ": " + system_error_text(errno));

  const bool written = write_all(descriptor, bytes) && ::fsync(descriptor) == 0;
  const int write_error = errno;
  const bool closed = ::close(descriptor) == 0;
  if (!written || !closed) {
    ::unlink(temporary.c_str());
    return OpResult::failed("Cannot write " + path.string() + ": " + system_error_text(written ? errno : write_error));
  }
  // mkstemp makes the file readable by its owner only; a saved file gets the
  // permissions any new file of the user gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temporary.c_str(), 0666 & ~mask);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int rename_error = errno;
    ::unlink(temporary.c_str());
    return OpResult::failed("Cannot replace " + path.string() + ": " + system_error_text(rename_error));
  }
  return OpResult::ok();
}

OpResult read_whole_file(const std::filesystem::path& path, std::string& bytes) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return OpResult::failed(path.string() + " is not a regular file");
  std::ifstream file(path, std::ios_base::binary);
  if (!file) return OpResult::failed("Cannot open " + path.string());
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad()) return OpResult::failed("Cannot read " + path.string());
  bytes = std::move(content).str();
  return OpResult::ok();
}

}  // namespace corvan::k5
