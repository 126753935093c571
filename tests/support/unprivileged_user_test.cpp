// Part of a test run as a user whom permissions bind: its child process
// ends by a deadline and holds nothing open that it should not.
#include "support/unprivileged_user.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <set>

#include "support/temp_folder.hpp"

namespace corvan::test {
namespace {

// The descriptors of this process that a program it starts would hold.
std::set<std::string> kept_across_exec() {
  std::set<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int descriptor = std::stoi(entry.path().filename().string());
    const int flags = ::fcntl(descriptor, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) kept.insert(entry.path().filename().string());
  }
  return kept;
}

class UnprivilegedRuns : public testing::Test {
 protected:
  void SetUp() override {
    // For any other user the scenario runs in the test's own process.
    if (::geteuid() != 0) GTEST_SKIP() << "runs in a child process only for root";
  }
  TempFolder folder;
};

TEST_F(UnprivilegedRuns, AScenarioThatDoesNotEndIsKilledAtTheDeadline) {
  const auto start = std::chrono::steady_clock::now();
  const UnprivilegedRun run = run_unprivileged(
      folder.path(),
      [] {
        for (;;) ::pause();
        return std::string();
      },
      std::chrono::seconds(1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(run.ran);
  EXPECT_NE(run.said.find("the scenario did not end within 1000 ms; its process was killed"), std::string::npos)
      << run.said;
}

TEST_F(UnprivilegedRuns, AProgramTheScenarioStartsHoldsNothingOfTheRun) {
  const std::set<std::string> before = kept_across_exec();
  const UnprivilegedRun run = run_unprivileged(folder.path(), [&] {
    std::string added;
    for (const std::string& descriptor : kept_across_exec()) {
      if (!before.count(descriptor)) added += " " + descriptor;
    }
    return added.empty() ? added : "kept across exec:" + added;
  });
  EXPECT_TRUE(run.ran);
  EXPECT_EQ(run.said, "");
  EXPECT_EQ(kept_across_exec(), before);
}

}  // namespace
}  // namespace corvan::test
