#pragma once
// Runs part of a test in a child process made ready for it, such as one of a
// user whom permissions bind: a file or a folder that user may not write.
// Root may write anything, and the tests may run as root.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace corvan::test {

// The user and the group "nobody" of every Debian system.
inline constexpr uid_t kUnprivilegedId = 65534;

struct ChildRun {
  bool ran;          // false: the child could not be made ready for the scenario
  std::string said;  // what went wrong (empty when nothing did), or why it did not run
};
using UnprivilegedRun = ChildRun;

// Runs `scenario`, which returns what went wrong (empty when nothing did), in
// a child that is a copy of this process, threads aside, once `prepare` made
// it ready there (it returns why it could not, empty when it did). The
// scenario does only plain work there (files and a Dear ImGui context
// without a renderer), and nothing of the child's comes back but its
// answer. A child that has not ended by `deadline` (waiting on a lock whose
// owner thread was not copied, say) is killed, and the answer says so.
inline ChildRun run_in_child(const std::function<std::string()>& prepare, const std::function<std::string()>& scenario,
                             std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
  const auto failed = [](const std::string& what) { return what + ": " + std::strerror(errno); };
  // Close-on-exec: a program the scenario starts must not hold the answer
  // open, or its end would never be seen.
  int answer[2];
  if (::pipe2(answer, O_CLOEXEC) != 0) return {false, failed("pipe")};
  const pid_t child = ::fork();
  if (child < 0) {
    const std::string said = failed("fork");
    ::close(answer[0]);
    ::close(answer[1]);
    return {false, said};
  }
  // Exit status 2: the child could not be made ready.
  if (child == 0) {
    ::close(answer[0]);
    std::string said = prepare();
    const int status = said.empty() ? 0 : 2;
    if (status == 0) {
      try {
        said = scenario();
      } catch (const std::exception& error) {
        said = std::string("thrown: ") + error.what();
      }
    }
    for (std::string_view left = said; !left.empty();) {
      const ssize_t written = ::write(answer[1], left.data(), left.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      left.remove_prefix(static_cast<std::size_t>(written));
    }
    // Nothing of this process's (its tests' end, its atexit handlers) runs in the copy.
    ::_exit(status);
  }
  ::close(answer[1]);
  // The answer is read and the child's end awaited together, both against
  // the deadline: the answer's end alone may come long before the child's.
  // Through syscall: the C library's <sys/pidfd.h> declares pidfd_open
  // without C linkage for C++.
  const int child_end = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  const auto end = std::chrono::steady_clock::now() + deadline;
  std::string said;
  bool answered = false;
  bool ended = child_end < 0;  // without a descriptor for it, the child's end is awaited below
  bool late = false;
  while (!(answered && ended)) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      break;
    }
    pollfd watched[2] = {{answered ? -1 : answer[0], POLLIN, 0}, {ended ? -1 : child_end, POLLIN, 0}};
    const int ready = ::poll(watched, 2, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (watched[1].revents != 0) ended = true;
    if (watched[0].revents != 0) {
      char block[4096];
      const ssize_t got = ::read(answer[0], block, sizeof block);
      if (got > 0)
        said.append(block, static_cast<std::size_t>(got));
      else if (got == 0 || errno != EINTR)
        answered = true;
    }
  }
  ::close(answer[0]);
  if (child_end >= 0) ::close(child_end);
  if (late) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (late) {
    return {true, said + " (the scenario did not end within " + std::to_string(deadline.count()) +
                      " ms; its process was killed)"};
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return {false, said};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {true, said + " (the scenario's process ended with status " + std::to_string(status) + ")"};
  return {true, said};
}

// Runs `scenario` as run_in_child does, as a user whom permissions bind: in
// this process when it is not root's, and otherwise in a child that becomes
// user and group 65534 for good, once `folder` is handed over to them.
inline UnprivilegedRun run_unprivileged(const std::filesystem::path& folder,
                                        const std::function<std::string()>& scenario,
                                        std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
  const auto failed = [](const std::string& what) { return what + ": " + std::strerror(errno); };
  if (::geteuid() != 0) {
    try {
      return {true, scenario()};
    } catch (const std::exception& error) {
      return {true, std::string("thrown: ") + error.what()};
    }
  }
  if (::chown(folder.c_str(), kUnprivilegedId, kUnprivilegedId) != 0)
    return {false, failed("cannot hand " + folder.string() + " over")};
  const auto become_user = [&]() -> std::string {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0) {
      return failed("cannot become user " + std::to_string(kUnprivilegedId));
    }
    if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0) {
      return failed("user " + std::to_string(kUnprivilegedId) + " cannot reach " + folder.string());
    }
    return {};
  };
  return run_in_child(become_user, scenario, deadline);
}

// Gives `path` the permission bits `mode` for one scope: a folder the user
// may not write is its owner's to open again, for the test's clean-up.
class ScopedPermissions {
 public:
  ScopedPermissions(std::filesystem::path path, std::filesystem::perms mode)
      : path_(std::move(path)), saved_(std::filesystem::status(path_).permissions()) {
    std::filesystem::permissions(path_, mode);
  }
  ~ScopedPermissions() {
    std::error_code ignored;
    std::filesystem::permissions(path_, saved_, ignored);
  }
  ScopedPermissions(const ScopedPermissions&) = delete;
  ScopedPermissions& operator=(const ScopedPermissions&) = delete;

 private:
  std::filesystem::path path_;
  std::filesystem::perms saved_;
};

}  // namespace corvan::test
