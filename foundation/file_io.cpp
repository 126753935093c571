#include "foundation/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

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

namespace {

// Writes the whole file through `descriptor` and flushes it, without a word
// in the log; the descriptor is closed.
std::optional<WriteFailure> write_and_close(int descriptor, const std::filesystem::path& path,
                                            std::span<const std::uint8_t> bytes) {
  std::error_code error;
  if (faulted(path)) {
    // As a disk that fills up or a crash would leave it: part of the file.
    write_all(descriptor, bytes.first(bytes.size() / 2));
    error = std::make_error_code(std::errc::io_error);
  }
  if (!error && !(write_all(descriptor, bytes) && ::fsync(descriptor) == 0)) error = last_error();
  if (::close(descriptor) != 0 && !error) error = last_error();
  if (error) return WriteFailure{WriteFailure::Step::write, error};
  return std::nullopt;
}

std::optional<WriteFailure> write_quietly(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) return WriteFailure{WriteFailure::Step::create, last_error()};
  return write_and_close(descriptor, path, bytes);
}

// A new file beside `path` under a name nobody else has: `path`, the suffix
// and a random tag. It is made exclusively and never through a link, so a file
// or link already there under any name, planted or left by a crash, is
// neither written through nor truncated. Returns the descriptor, or -1 with
// errno set.
int create_temporary(const std::filesystem::path& path, std::string_view suffix, std::filesystem::path& temporary) {
  static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  constexpr int attempts = 100;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::string tag = ".";
    for (int i = 0; i < 8; ++i) tag += letters[random() % (sizeof(letters) - 1)];
    temporary = path;
    temporary += suffix;
    temporary += tag;
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  return -1;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

bool write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  if (!write_quietly(path, bytes)) return true;
  k5::log_error("Cannot write file {}", path.string());
  return false;
}

std::optional<WriteFailure> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                           std::string_view suffix, std::filesystem::path& made) {
  made.clear();
  std::filesystem::path temporary;
  const int descriptor = create_temporary(path, suffix, temporary);
  if (descriptor < 0) return WriteFailure{WriteFailure::Step::create, last_error()};
  made = temporary;
  return write_and_close(descriptor, temporary, bytes);
}

std::optional<WriteFailure> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                  std::string_view temporary_suffix) {
  std::filesystem::path temporary;
  std::optional<WriteFailure> failure = write_new_file(path, as_bytes(bytes), temporary_suffix, temporary);
  if (!failure) {
    if (const std::error_code error = replace_file(temporary, path))
      failure = WriteFailure{WriteFailure::Step::replace, error};
  }
  // The temporary is this call's own file: nothing else can have its name.
  if (failure && !temporary.empty()) remove_file(temporary);
  return failure;
}

std::string read_whole_file(const std::filesystem::path& path, std::string& bytes) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return path.string() + " is not a regular file";
  std::ifstream file(path, std::ios_base::binary);
  if (!file) return "Cannot open " + path.string();
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad()) return "Cannot read " + path.string();
  bytes = std::move(content).str();
  return {};
}

namespace {

// Why `info` is not the file replace_file takes: a regular file of one name,
// as a temporary the program made is. Empty when it is.
std::error_code not_made_here(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
  if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  if (info.st_nlink != 1) return std::make_error_code(std::errc::too_many_links);
  return {};
}

}  // namespace

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (faulted(to)) return std::make_error_code(std::errc::io_error);
  // `from` is looked at before it is opened, so that a fifo or a device
  // planted there is never opened, and again through the descriptor, which
  // is the file the mode is set on: a name swapped in between, a link or a
  // second name of a file elsewhere, is not changed through.
  struct stat named {};
  if (::lstat(from.c_str(), &named) != 0) return last_error();
  if (const std::error_code refused = not_made_here(named)) return refused;
  const int descriptor = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return last_error();
  std::error_code error;
  struct stat opened {};
  if (::fstat(descriptor, &opened) != 0) {
    error = last_error();
  } else if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    error = std::error_code(ESTALE, std::generic_category());
  } else {
    error = not_made_here(opened);
  }
  // lstat: a link planted at `to` must not lend `from` the mode of the file
  // it leads to (a world-writable one); the rename replaces the link, and
  // `from` keeps the mode it was made with. A regular file there may be a
  // second name of any file, so its set-user-ID and set-group-ID bits are
  // never handed on.
  struct stat old_file {};
  if (!error && ::lstat(to.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode) &&
      ::fchmod(descriptor, old_file.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID}) != 0)
    error = last_error();
  ::close(descriptor);
  if (error) return error;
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

bool write_file(const std::filesystem::path& path, std::string_view bytes) { return write_file(path, as_bytes(bytes)); }

}  // namespace corvan::utils
