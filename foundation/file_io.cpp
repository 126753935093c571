#include "foundation/file_io.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

#include "foundation/log.hpp"

namespace corvan::utils {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// What a file that is not a regular one is, in a user's words.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a fifo";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "an entry of another kind";
}

ReadFailure not_regular(const std::filesystem::path& path, mode_t mode) {
  return {std::make_error_code(std::errc::invalid_argument),
          path.string() + " is not a regular file but " + kind_of(mode)};
}

ReadFailure too_large(const std::filesystem::path& path, std::uint64_t max_bytes) {
  return {std::make_error_code(std::errc::file_too_large),
          path.string() + " is larger than " + std::to_string(max_bytes) + " bytes"};
}

// The failure errno tells of, in the words "<what> <path>: <reason>".
ReadFailure failed(const char* what, const std::filesystem::path& path) {
  const std::error_code error = last_error();
  return {error, what + path.string() + ": " + error.message()};
}

// The whole regular file into `bytes`, which is changed only when it was read.
using Admit = std::function<std::optional<ReadFailure>(std::uint64_t size)>;

// Whether a read may wait for the file's data: a file on a slow disk is
// waited for, as reads are; but a "regular" file of the kernel's (a trace
// pipe) waits for data that may never come.
enum class Waiting { allowed, refused };

// Clears the O_NONBLOCK the file was opened with, so that its reads wait as
// reads do; false with errno set when it could not.
bool reads_wait(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFL);
  return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

template <class Bytes>
std::optional<ReadFailure> read_regular(const std::filesystem::path& path, Bytes& bytes, std::uint64_t max_bytes,
                                        const Admit& admit = nullptr, Waiting waiting = Waiting::allowed) {
  // Without O_NONBLOCK the open of a fifo waits for a writer that never
  // comes; opened this way, it is refused below without a byte read.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    const ReadFailure failure = failed("Cannot open ", path);
    // A socket cannot be opened at all: it is named for what it is.
    struct stat info {};
    if (failure.error.value() == ENXIO && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
      return not_regular(path, info.st_mode);
    return failure;
  }
  std::optional<ReadFailure> failure;
  struct stat info {};
  Bytes read;
  if (::fstat(descriptor, &info) != 0) {
    failure = failed("Cannot read ", path);
  } else if (!S_ISREG(info.st_mode)) {
    failure = not_regular(path, info.st_mode);
  } else if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    failure = too_large(path, max_bytes);
  } else if (admit && (failure = admit(static_cast<std::uint64_t>(info.st_size)))) {
    // The memory for it is not to be had.
  } else if (waiting == Waiting::allowed && !reads_wait(descriptor)) {
    failure = failed("Cannot read ", path);
  } else {
    // The size is a hint only: the file may grow or shrink while it is read.
    read.reserve(static_cast<std::size_t>(info.st_size));
    char block[65536];
    for (;;) {
      const ssize_t got = ::read(descriptor, block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        failure = ReadFailure{std::make_error_code(std::errc::resource_unavailable_try_again),
                              "Cannot read " + path.string() + ": its data is not there without waiting"};
        break;
      }
      if (got < 0) {
        failure = failed("Cannot read ", path);
        break;
      }
      if (got == 0) break;
      // It grew since it was looked at.
      if (static_cast<std::uint64_t>(got) > max_bytes - read.size()) {
        failure = too_large(path, max_bytes);
        break;
      }
      if (admit && read.size() + static_cast<std::uint64_t>(got) > static_cast<std::uint64_t>(info.st_size)) {
        failure = ReadFailure{std::make_error_code(std::errc::file_too_large),
                              "Cannot read " + path.string() + ": it changed while it was read"};
        break;
      }
      read.insert(read.end(), block, block + got);
    }
  }
  ::close(descriptor);
  if (!failure) bytes = std::move(read);
  return failure;
}

}  // namespace

std::optional<ReadFailure> read_regular_file(const std::filesystem::path& path, std::string& bytes,
                                             std::uint64_t max_bytes) {
  return read_regular(path, bytes, max_bytes);
}

std::optional<ReadFailure> read_regular_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                                             std::uint64_t max_bytes) {
  return read_regular(path, bytes, max_bytes);
}

std::optional<ReadFailure> read_regular_file(const std::filesystem::path& path, std::string& bytes,
                                             std::uint64_t max_bytes, const Admit& admit) {
  return read_regular(path, bytes, max_bytes, admit);
}

std::optional<ReadFailure> read_regular_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                                             std::uint64_t max_bytes, const Admit& admit) {
  return read_regular(path, bytes, max_bytes, admit);
}

std::optional<ReadFailure> read_regular_file_at_once(const std::filesystem::path& path, std::string& bytes,
                                                     std::uint64_t max_bytes) {
  return read_regular(path, bytes, max_bytes, nullptr, Waiting::refused);
}

std::string too_large_for_reader(const std::filesystem::path& path, std::uint64_t size, std::uint64_t limit,
                                 std::string_view kind) {
  if (size <= limit) return {};
  return "Cannot save " + path.string() + ": it would be " + std::to_string(size) + " bytes, more than the " +
         std::to_string(limit) + " bytes " + std::string(kind) + " may have";
}

std::string read_text_file(const std::string& path) {
  std::string text;
  if (read_regular_file(path, text)) return {};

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
  std::vector<std::uint8_t> bytes;
  if (const auto failure = read_regular_file(path, bytes)) throw std::runtime_error(failure->message);
  return bytes;
}

namespace {

std::function<bool(const std::filesystem::path&)>& file_fault() {
  static std::function<bool(const std::filesystem::path&)> fault;
  return fault;
}

bool faulted(const std::filesystem::path& path) { return file_fault() && file_fault()(path); }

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

// A new file beside `path` under a name nobody else has: `path`, the suffix
// and a random tag. It is made exclusively and never through a link, so a file
// or link already there under any name, planted or left by a crash, is
// neither written through nor truncated. Returns the descriptor, or -1 with
// errno set.
int create_temporary(const std::filesystem::path& path, std::string_view suffix, std::filesystem::path& temporary) {
  static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kTagBytes = 9;  // "." and eight letters
  thread_local std::mt19937_64 random{std::random_device{}()};
  // A target whose name is near the longest a folder entry may have still
  // gets a temporary: its name is shortened, never inside a UTF-8 sequence.
  std::string name = path.filename().string() + std::string(suffix);
  if (name.size() + kTagBytes > NAME_MAX) {
    std::size_t cut = NAME_MAX - kTagBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  constexpr int attempts = 100;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::string tag = ".";
    for (int i = 0; i < 8; ++i) tag += letters[random() % (sizeof(letters) - 1)];
    temporary = path;
    temporary.replace_filename(name + tag);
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
  // Opened by name and truncated, the file would be written through a link or
  // a second name planted there, and a fifo there would hold the program
  // until a reader came.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!write_file_atomically(path, text)) return true;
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
  const auto failure = read_regular_file(path, bytes);
  return failure ? failure->message : std::string();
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

std::error_code why_not_replaced_from(const std::filesystem::path& from) {
  struct stat named {};
  if (::lstat(from.c_str(), &named) != 0) return last_error();
  return not_made_here(named);
}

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
  // second name of any file, and `from` may have come with a folder from
  // elsewhere: whichever mode it takes, the set-user-ID and set-group-ID bits
  // are never put in place.
  if (!error) {
    struct stat old_file {};
    const bool regular_target = ::lstat(to.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode);
    const mode_t mode = (regular_target ? old_file.st_mode : opened.st_mode) & 07777 & ~mode_t{S_ISUID | S_ISGID};
    if (mode != (opened.st_mode & 07777) && ::fchmod(descriptor, mode) != 0) error = last_error();
  }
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

bool same_entry(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a == b) return true;
  struct stat first {
  }, second{};
  return ::lstat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

namespace {

// Whether an atomic write failed because the folder takes no new name from
// the user: no file may be made there (a folder the user may not write, a
// read-only file system), or none put in place of the old one (a folder
// with the sticky bit that is someone else's, where only a file's owner may
// replace it).
bool refused_by_folder(const WriteFailure& failure) {
  const int error = failure.error.value();
  if (failure.error.category() != std::generic_category()) return false;
  if (failure.step == WriteFailure::Step::create) return error == EACCES || error == EPERM || error == EROFS;
  if (failure.step == WriteFailure::Step::replace) return error == EACCES || error == EPERM;
  return false;
}

// Whether `path` still names the file `opened` describes: a rename that
// went through before a later step failed, or another entry put there
// meanwhile, leaves nothing to write in place.
bool still_named(const std::filesystem::path& path, const struct stat& opened) {
  struct stat named {};
  return ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

}  // namespace

std::optional<WriteFailure> write_file_as_permitted(const std::filesystem::path& path, std::string_view bytes) {
  // Only a regular file of one name is opened: the open of a fifo could
  // wait and that of a device act, and a link or a second name would lead
  // the write to a file elsewhere.
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0 || not_made_here(named)) return write_file_atomically(path, bytes);
  // O_NONBLOCK and O_NOFOLLOW: another entry may have taken the name since.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    const std::error_code error = last_error();
    // A link (ELOOP) or a fifo without a reader (ENXIO) took the name, or
    // nothing is left under it.
    if (error.value() == ELOOP || error.value() == ENXIO || error.value() == ENOENT)
      return write_file_atomically(path, bytes);
    return WriteFailure{WriteFailure::Step::write, error};
  }
  // Looked at again through the descriptor: what is written in place is
  // the file opened.
  struct stat opened {};
  const bool regular = ::fstat(descriptor, &opened) == 0 && !not_made_here(opened);
  // Replaced whole, the file never holds part of its content. A write in
  // place truncates it first: where the disk is full, or no file can be
  // opened, it would lose the old content without room for the new.
  std::optional<WriteFailure> failure = write_file_atomically(path, bytes);
  if (regular && failure && refused_by_folder(*failure) && still_named(path, opened)) {
    if (::ftruncate(descriptor, 0) == 0) return write_and_close(descriptor, path, as_bytes(bytes));
    failure = WriteFailure{WriteFailure::Step::write, last_error()};
  }
  ::close(descriptor);
  return failure;
}

}  // namespace corvan::utils
