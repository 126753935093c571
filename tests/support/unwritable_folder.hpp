#pragma once
// A folder in which nothing can be made for one scope, whoever runs the
// test: its write bits cleared, and for root, who writes whatever the bits
// say, the file system's immutable flag set as well.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/temp_folder.hpp"

namespace corvan::test {

class UnwritableFolder {
 public:
  explicit UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    namespace fs = std::filesystem;
    saved_ = fs::status(folder_).permissions();
    try {
      fs::permissions(folder_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      if (::geteuid() != 0) return;
      // The guard stands before the flag is set, so that no moment is left
      // in which the flag is set and nothing would clear it.
      if (!start_guard()) {
        why_not_ = "cannot guard " + folder_.string() + ": " + std::strerror(errno);
        return;
      }
      immutable_ = set_immutable(true);
      if (!immutable_) why_not_ = "cannot make " + folder_.string() + " immutable: " + std::strerror(errno);
    } catch (...) {
      restore();
      throw;
    }
  }
  ~UnwritableFolder() { restore(); }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

  // Empty when nothing can be made in the folder now; else why something can.
  const std::string& why_not() const { return why_not_; }

 private:
  void restore() {
    if (immutable_) set_immutable(false);
    immutable_ = false;
    stop_guard();
    std::error_code ignored;
    std::filesystem::permissions(folder_, saved_, ignored);
  }

  bool set_immutable(bool on) const {
    const int descriptor = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool done = change_inode_flags(descriptor, on ? FS_IMMUTABLE_FL : 0, on ? 0 : FS_IMMUTABLE_FL);
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return done;
  }

  // A test that dies while the flag is set (killed, crashed, ended by its
  // time-out) runs no destructor, and the folder would stay for good: even
  // root cannot remove it until the flag is cleared. A child process waits
  // for the end of a pipe that only this process holds, and clears the flag
  // whenever that comes: at the end of the scope, or of the process however
  // it ends. It leaves this process's group, so that a signal to the group
  // does not end it first. The child is a copy of a process with threads and
  // makes only system calls.
  bool start_guard() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    const pid_t guard = ::fork();
    if (guard < 0) {
      const int error = errno;
      ::close(ends[0]);
      ::close(ends[1]);
      errno = error;
      return false;
    }
    if (guard == 0) {
      ::setpgid(0, 0);
      // Every other descriptor is let go: a pipe of the test's held open
      // here would keep its reader waiting.
      const unsigned kept = static_cast<unsigned>(ends[0]);
      if (kept > 0) ::close_range(0, kept - 1, 0);
      ::close_range(kept + 1, ~0U, 0);
      char byte;
      while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {
      }
      const int descriptor = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (descriptor >= 0) change_inode_flags(descriptor, 0, FS_IMMUTABLE_FL);
      ::_exit(0);
    }
    ::close(ends[0]);
    guard_ = guard;
    guard_end_ = ends[1];
    return true;
  }

  void stop_guard() {
    if (guard_ < 0) return;
    ::close(guard_end_);
    while (::waitpid(guard_, nullptr, 0) < 0 && errno == EINTR) {
    }
    guard_ = -1;
  }

  std::filesystem::path folder_;
  std::filesystem::perms saved_;
  bool immutable_ = false;
  pid_t guard_ = -1;
  int guard_end_ = -1;
  std::string why_not_;
};

}  // namespace corvan::test
