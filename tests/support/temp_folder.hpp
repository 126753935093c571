#pragma once
// A fresh folder for one test, removed with everything in it afterwards.

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace corvan::test {

// Sets the file system's flags `on` and clears `off` of the file or folder
// open as `descriptor`; false, with errno, where the file system has no such
// flags or refuses. Only system calls: a guard's child process, a copy of a
// process with threads, calls it too.
inline bool change_inode_flags(int descriptor, int on, int off) {
  int flags = 0;
  if (::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) != 0) return false;
  const int changed = (flags | on) & ~off;
  return changed == flags || ::ioctl(descriptor, FS_IOC_SETFLAGS, &changed) == 0;
}

// Makes everything under `path` removable by its owner again: a test that
// ended without its guards (killed, or crashed) may have left a folder
// immutable or append-only, which not even root may remove until the flag
// is cleared, or without write permission. Links are not followed, and only
// folders and regular files are opened, never waited on.
inline void release_for_removal(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode))) return;
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor >= 0) {
    change_inode_flags(descriptor, 0, FS_IMMUTABLE_FL | FS_APPEND_FL);
    if (S_ISDIR(info.st_mode)) ::fchmod(descriptor, (info.st_mode & 07777) | S_IRWXU);
    ::close(descriptor);
  } else if (S_ISDIR(info.st_mode)) {
    // A folder its owner may not read is opened once it may.
    ::chmod(path.c_str(), (info.st_mode & 07777) | S_IRWXU);
    const int reopened = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (reopened >= 0) {
      change_inode_flags(reopened, 0, FS_IMMUTABLE_FL | FS_APPEND_FL);
      ::close(reopened);
    }
  }
  if (!S_ISDIR(info.st_mode)) return;
  std::error_code error;
  for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    release_for_removal(it->path());
  }
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvan-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code failed;
    std::filesystem::remove_all(path_, failed);
    if (!failed) return;
    release_for_removal(path_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Writes `content` to `name` inside the folder and returns its path.
  std::filesystem::path write(const std::string& name, const std::string& content) const {
    const auto file = path_ / name;
    std::ofstream(file, std::ios_base::binary) << content;
    return file;
  }

 private:
  std::filesystem::path path_;
};

// The file's bytes as they stand; empty for a file that cannot be opened.
inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios_base::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh temporary working folder for one scope: what the program writes to
// its working folder (Dear ImGui's "imgui.ini", the font images, layouts)
// neither lands beside the tests nor is read back from an earlier test there.
class WorkingFolder {
 public:
  WorkingFolder() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(folder_.path()); }
  ~WorkingFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  std::filesystem::path previous_;
  TempFolder folder_;
};

}  // namespace corvan::test
