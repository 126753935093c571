#pragma once
// A folder in which nothing can be made for one scope, whoever runs the
// test: its write bits cleared, and for root, who writes whatever the bits
// say, the file system's immutable flag set as well.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace corvan::test {

class UnwritableFolder {
 public:
  explicit UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    namespace fs = std::filesystem;
    saved_ = fs::status(folder_).permissions();
    fs::permissions(folder_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    if (::geteuid() != 0) return;
    immutable_ = set_immutable(true);
    if (!immutable_) why_not_ = "cannot make " + folder_.string() + " immutable: " + std::strerror(errno);
  }
  ~UnwritableFolder() {
    if (immutable_) set_immutable(false);
    std::error_code ignored;
    std::filesystem::permissions(folder_, saved_, ignored);
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

  // Empty when nothing can be made in the folder now; else why something can.
  const std::string& why_not() const { return why_not_; }

 private:
  bool set_immutable(bool on) const {
    const int descriptor = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    int flags = 0;
    bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    }
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return done;
  }

  std::filesystem::path folder_;
  std::filesystem::perms saved_;
  bool immutable_ = false;
  std::string why_not_;
};

}  // namespace corvan::test
