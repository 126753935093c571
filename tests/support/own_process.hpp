#pragma once
// This test program run again in a process of its own, for a test that
// measures a whole process or may bring one down.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvan::test {

// How a process ended, for a failure message.
inline std::string ending(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// Runs only the test `name` (disabled, so that it runs nowhere else) with
// `variables` ("NAME=value") beside this process's own environment, and
// answers its wait status.
inline int run_own_test(const std::string& name, const std::vector<std::string>& variables) {
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  environment.insert(environment.end(), variables.begin(), variables.end());
  std::vector<char*> env;
  for (std::string& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  std::string filter = "--gtest_filter=" + name;
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {const_cast<char*>(program.c_str()), filter.data(), disabled.data(), nullptr};
  pid_t child = 0;
  if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return status;
}

// Whether the process ended of itself, all its tests passed.
inline bool passed(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace corvan::test
