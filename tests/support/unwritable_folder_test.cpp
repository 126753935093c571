// A folder made unwritable for root too is made writable again however its
// test ends.
#include "support/unwritable_folder.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>

#include "support/temp_folder.hpp"

namespace corvan::test {
namespace {

bool immutable(const std::filesystem::path& folder) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int flags = 0;
  const bool got = descriptor >= 0 && ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
  if (descriptor >= 0) ::close(descriptor);
  return got && (flags & FS_IMMUTABLE_FL);
}

// A test killed while the folder is immutable runs no destructor; the flag
// is cleared all the same.
TEST(UnwritableFolders, AreNoLongerImmutableOnceTheirTestIsKilled) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root's folders are made immutable";
  TempFolder folder;
  const auto locked = folder / "locked";
  std::filesystem::create_directories(locked);
  // What the killed test leaves behind becomes this process's to wait for.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const pid_t test = ::fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    const UnwritableFolder unwritable(locked);
    // Exit status 2: the flag could not be set, so there is nothing to see.
    if (!unwritable.why_not().empty() || !immutable(locked)) ::_exit(2);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(test, &status, 0), test);
  // Then whatever the test left running.
  while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "the file system has no immutable flag";
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_FALSE(immutable(locked));
}

TEST(UnwritableFolders, AreWritableAgainAtTheEndOfTheirScope) {
  TempFolder folder;
  const auto locked = folder / "locked";
  std::filesystem::create_directories(locked);
  {
    const UnwritableFolder unwritable(locked);
    if (!unwritable.why_not().empty()) GTEST_SKIP() << unwritable.why_not();
    std::ofstream(locked / "file") << "refused";
    EXPECT_FALSE(std::filesystem::exists(locked / "file"));
  }
  EXPECT_FALSE(immutable(locked));
  std::ofstream(locked / "file") << "made";
  EXPECT_TRUE(std::filesystem::exists(locked / "file"));
}

}  // namespace
}  // namespace corvan::test
