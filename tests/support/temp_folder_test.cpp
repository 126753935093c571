// A test's folder goes at its end even where a test before its end left
// something in it that a plain removal cannot take.
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>

namespace corvan::test {
namespace {

namespace fs = std::filesystem;

// Sets the file system's flags `on` of `path`; the reason when it cannot.
std::string set_flags(const fs::path& path, int on) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const bool done = descriptor >= 0 && change_inode_flags(descriptor, on, 0);
  const std::string why = done ? "" : "cannot set the flags of " + path.string() + ": " + std::strerror(errno);
  if (descriptor >= 0) ::close(descriptor);
  return why;
}

TEST(TempFolders, AreRemovedWhateverATestLeftInThem) {
  struct Case {
    const char* name;
    bool needs_root;  // to set the flag
    std::function<std::string(const fs::path& inside)> leave;
  };
  const Case cases[] = {
      {"an immutable folder", true,
       [](const fs::path& inside) {
         fs::create_directories(inside / "locked");
         std::ofstream(inside / "locked" / "file") << "held";
         return set_flags(inside / "locked", FS_IMMUTABLE_FL);
       }},
      {"an append-only file", true,
       [](const fs::path& inside) {
         std::ofstream(inside / "journal") << "held";
         return set_flags(inside / "journal", FS_APPEND_FL);
       }},
      {"a folder without write permission", false,
       [](const fs::path& inside) {
         fs::create_directories(inside / "closed" / "deeper");
         std::ofstream(inside / "closed" / "deeper" / "file") << "held";
         fs::permissions(inside / "closed" / "deeper", fs::perms::owner_read | fs::perms::owner_exec);
         fs::permissions(inside / "closed", fs::perms::none);
         return std::string();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) continue;
    auto folder = std::make_unique<TempFolder>();
    const fs::path path = folder->path();
    const std::string why_not = c.leave(path);
    if (!why_not.empty()) {
      // Not every file system has the flags (tmpfs before Linux 6.0).
      std::cout << "skipped: " << why_not << '\n';
      continue;
    }
    folder.reset();
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  }
}

}  // namespace
}  // namespace corvan::test
