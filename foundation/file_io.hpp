#pragma once
// Reading and writing whole files in one call.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvan::utils {

// Why a file could not be read: the error (no_such_file_or_directory when
// there is no file, invalid_argument for one that is not a regular file) and
// a text that names the file and says why.
struct ReadFailure {
  std::error_code error;
  std::string message;
};

// Reads the whole regular file at `path` (a link to one is followed) into
// `bytes`, which changes only when it could. The file is opened once, without
// waiting for a writer, and checked through that descriptor to be a regular
// file before a byte is read: anything else (a fifo, a socket, a device, a
// folder, or a link to one) is refused at once as "<path> is not a regular
// file but a fifo", and never waited on. Otherwise "Cannot open <path>:
// <reason>" or "Cannot read <path>: <reason>". A file longer than
// `max_bytes` is refused as "<path> is larger than <max_bytes> bytes" (error
// file_too_large), before it is read when its size says so. Every reader of a file the user
// chose or received goes through here.
std::optional<ReadFailure> read_regular_file(const std::filesystem::path& path, std::string& bytes,
                                             std::uint64_t max_bytes = UINT64_MAX);
std::optional<ReadFailure> read_regular_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                                             std::uint64_t max_bytes = UINT64_MAX);
// The same, asking `admit` with the file's size before the memory for it is
// taken: a failure it gives is the read's answer. A file that grows past
// that size while it is read is refused ("Cannot read <path>: it changed
// while it was read").
std::optional<ReadFailure> read_regular_file(
    const std::filesystem::path& path, std::string& bytes, std::uint64_t max_bytes,
    const std::function<std::optional<ReadFailure>(std::uint64_t size)>& admit);
std::optional<ReadFailure> read_regular_file(
    const std::filesystem::path& path, std::vector<std::uint8_t>& bytes, std::uint64_t max_bytes,
    const std::function<std::optional<ReadFailure>(std::uint64_t size)>& admit);
// As read_regular_file, for a file read while the user waits (as a frame
// begins): its reads do not wait either. A "regular" file whose data is not
// there at once (a kernel's trace pipe) is refused with error
// resource_unavailable_try_again, as "Cannot read <path>: its data is not
// there without waiting".
std::optional<ReadFailure> read_regular_file_at_once(const std::filesystem::path& path, std::string& bytes,
                                                     std::uint64_t max_bytes);

// What a writer checks before it puts a file of `size` bytes in place at
// `path` whose reader takes at most `limit`: "Cannot save <path>: it would
// be <size> bytes, more than the <limit> bytes <kind> may have" when it is
// over, so that nothing is written that its own reader refuses; empty when
// the reader takes it.
std::string too_large_for_reader(const std::filesystem::path& path, std::uint64_t size, std::uint64_t limit,
                                 std::string_view kind);

// The file's text with CR LF line ends turned into LF. A file that cannot be
// read as above gives an empty string; nothing is thrown or logged.
std::string read_text_file(const std::string& path);

// The file's bytes. Throws std::runtime_error with the reason above when the
// file cannot be read completely.
std::vector<std::uint8_t> read_binary_file(const std::string& path);

// Puts a file of `bytes`, unchanged, at `path` as write_file_atomically does:
// `path` holds its old content or the new, and whatever held the name (a
// link, a second name of a file elsewhere, a fifo) is replaced, never written
// through nor waited on. A regular file replaced keeps its permissions.
// Returns false, after logging the failure at error level, when the file
// could not be made, written completely or put in place.
bool write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
bool write_file(const std::filesystem::path& path, std::string_view bytes);

// Where a write of a whole file in place stopped, and why.
struct WriteFailure {
  enum class Step { create, write, replace } step;
  std::error_code error;
};

// Writes `bytes` to a new file beside `path` and flushes it to the disk. The
// file is named `path` with `suffix` and a random tag added, and made
// exclusively, never through a link: nothing already in the folder, under any
// name, is written through or truncated. `made` names the file once it
// exists, also when writing it failed afterwards (the caller removes it
// then), and stays empty when none was made. Nothing is logged.
std::optional<WriteFailure> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                           std::string_view suffix, std::filesystem::path& made);

// Writes `bytes` to a temporary file beside `path`, flushes it to the disk
// and only then puts it in place of `path` with replace_file: `path` holds its
// old content or the new, never part of it. The temporary is named `path`
// with `temporary_suffix` and a random tag added, and made exclusively, never
// through a link: nothing already in the folder is written through, replaced
// or removed but `path` itself. Nothing is logged; on failure the temporary is
// removed.
std::optional<WriteFailure> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                  std::string_view temporary_suffix = ".tmp");

// Puts `bytes` at `path` as far as the user may write the file there, as a
// program that keeps a file of its own by name does, but never through
// anything else that holds the name:
// - a regular file of one name that the user may write is replaced as
//   write_file_atomically does. It is written in place instead only where
//   the folder refuses the user a new name: where no temporary may be made
//   beside it (EACCES or EPERM: a folder the user may not write; EROFS), or
//   where the temporary may not take the file's name (EACCES or EPERM: a
//   file of someone else's in a folder with the sticky bit). Then it is
//   opened without being made, truncated, written whole and flushed, so
//   that a crash meanwhile may leave part of it. Any other failure (no
//   space left, a quota, too many open files) leaves it as it was;
// - one the user may not write (or on a read-only file system) is left as it
//   is: the failure is at step write, with the open's error (EACCES, EPERM,
//   EROFS);
// - no file, or anything else under the name (a link, a second name of a
//   file elsewhere, a fifo, a device, a folder), is never opened: it is
//   replaced as write_file_atomically does, which fails in a folder the user
//   may not write.
// Nothing is logged.
std::optional<WriteFailure> write_file_as_permitted(const std::filesystem::path& path, std::string_view bytes);

// read_regular_file's reason as the whole answer: empty when the file was read.
std::string read_whole_file(const std::filesystem::path& path, std::string& bytes);

// Renames `from` onto `to` in one step. A regular file `to` replaces keeps
// its permissions: `from` takes them over first; a link at `to` is replaced
// itself, and what it leads to hands nothing over. Either way the file put in
// place has no set-user-ID or set-group-ID bit. The folder of `to` is flushed afterwards, so the new
// name survives a crash.
//
// `from` is a file the program made: a regular file of one name. Anything
// else is refused before it is changed or opened: ELOOP for a link, EISDIR
// for a folder, EINVAL for another kind of file (a fifo, a device), EMLINK
// for a file of several names, ESTALE when another file took its name
// between the look and the open.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// What replace_file would refuse `from` with, looked at without opening it;
// empty for a regular file of one name.
std::error_code why_not_replaced_from(const std::filesystem::path& from);
// Whether two names are one entry, links not followed: the same name, or
// names of one file (a folder that ignores letter case, a second name).
bool same_entry(const std::filesystem::path& a, const std::filesystem::path& b);
// Removes the file; a file that is not there is no error.
std::error_code remove_file(const std::filesystem::path& path);
// Flushes the folder's entries (names made, renamed or removed) to the disk.
std::error_code sync_folder(const std::filesystem::path& folder);

// Tests make the file steps above fail: while set, every write, replace,
// removal and folder flush first asks `fault` with the path concerned, and
// fails as with an I/O error (a write after half of its bytes) when it
// answers true. An empty function ends it.
void set_file_fault(std::function<bool(const std::filesystem::path&)> fault);

}  // namespace corvan::utils
