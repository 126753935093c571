#pragma once
// Failing file steps on purpose: counts the writes, renames, removals and
// folder flushes of foundation/file_io and makes one of them fail, or that
// one and every later one, as a crash would leave the disk.

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "foundation/file_io.hpp"

namespace corvan::test {

class FileFaults {
 public:
  enum class Mode { count_only, fail_one, crash };

  // Step numbers start at 0; with count_only nothing fails.
  explicit FileFaults(Mode mode = Mode::count_only, std::size_t step = 0) {
    utils::set_file_fault([this, mode, step](const std::filesystem::path&) {
      const std::size_t current = steps_++;
      if (mode == Mode::count_only) return false;
      return current == step || (mode == Mode::crash && current > step);
    });
  }
  ~FileFaults() { utils::set_file_fault({}); }
  FileFaults(const FileFaults&) = delete;
  FileFaults& operator=(const FileFaults&) = delete;

  std::size_t steps() const { return steps_; }

 private:
  std::size_t steps_ = 0;
};

// Every file under `folder` by its relative path, with its bytes; files and
// folders whose names start with a dot (temporaries, journals) are left out.
inline std::map<std::string, std::string> folder_files(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (auto it = std::filesystem::recursive_directory_iterator(folder);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (it->path().filename().string().rfind('.', 0) == 0) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios_base::binary);
    files[it->path().lexically_relative(folder).generic_string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// Every name under `root`, hidden ones too, links not followed: a file's
// inode and bytes (a file replaced under its name shows), where a link
// leads, or "folder".
inline std::map<std::string, std::string> folder_entries(const std::filesystem::path& root) {
  std::map<std::string, std::string> found;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    const std::filesystem::path& path = item.path();
    struct stat info {};
    std::string what = "folder";
    if (::lstat(path.c_str(), &info) != 0) {
      what = "gone while listed";
    } else if (S_ISLNK(info.st_mode)) {
      what = "link to " + std::filesystem::read_symlink(path).string();
    } else if (S_ISREG(info.st_mode)) {
      std::ifstream in(path, std::ios_base::binary);
      what = "inode " + std::to_string(info.st_ino) + ": " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    found[path.lexically_relative(root).generic_string()] = what;
  }
  return found;
}

}  // namespace corvan::test
