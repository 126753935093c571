/*
 * Starts the test windows program with its standard input and output on pipes, then talks to it
 * one text line at a time: open and command each send a line and wait for its one-line reply,
 * throwing when the reply is unexpected or does not come within ten seconds. read_line keeps any
 * bytes after the first newline in buffer_ for the next call. The destructor asks the program to
 * quit, closes its input, and kills it if it has not ended in about two seconds.
 */
#pragma once
// Drives tests/support/window_app: another program whose windows, with known
// titles, sizes and colours, the capture tests list and capture. Needs
// TEST_WINDOWS_APP (the program's path) defined by the test's build.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

// posix_spawn hands this process's environment to the child through it.
extern char** environ;

namespace corvan::test {

class TestWindowsApp {
 public:
  TestWindowsApp() {
    int to_child[2], from_child[2];
    // Close-on-exec keeps every pipe end out of the child; only the dup2 copies onto 0 and 1 lose
    // the flag and stay open across exec.
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
      throw std::runtime_error("pipes for the test windows program");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    char program[] = TEST_WINDOWS_APP;
    char* argv[] = {program, nullptr};
    const int failed = posix_spawn(&pid_, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends, so a read on output_ sees end of file once the child
    // exits.
    close(to_child[0]);
    close(from_child[1]);
    input_ = to_child[1];
    output_ = from_child[0];
    if (failed != 0) throw std::runtime_error("cannot start " + std::string(program));
  }
  ~TestWindowsApp() {
    send("quit");
    close(input_);
    int status = 0;
    // 200 tries 10 ms apart, about two seconds, before the kill.
    for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10'000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    close(output_);
  }
  TestWindowsApp(const TestWindowsApp&) = delete;
  TestWindowsApp& operator=(const TestWindowsApp&) = delete;

  // Opens a window (upper half `top`, lower half `bottom`, as RRGGBB) and
  // returns its X id once it is mapped and painted.
  unsigned long open(const std::string& name, int width, int height, const std::string& top, const std::string& bottom,
                     const std::string& title) {
    send("open " + name + " " + std::to_string(width) + " " + std::to_string(height) + " " + top + " " + bottom + " " +
         title);
    const std::string answer = read_line();
    const std::string expected = "opened " + name + " ";
    if (answer.rfind(expected, 0) != 0) throw std::runtime_error("test windows program answered: " + answer);
    // For name "main", the answer "opened main 12345" gives 12345.
    return std::stoul(answer.substr(expected.size()));
  }
  // A command answered by "ok".
  void command(const std::string& line) {
    send(line);
    const std::string answer = read_line();
    if (answer != "ok") throw std::runtime_error("'" + line + "' answered: " + answer);
  }

 private:
  void send(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = write(input_, text.data(), text.size());
  }
  std::string read_line() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      // A line already buffered is returned before anything more is read.
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // The deadline covers all of one call, however many chunks it takes.
      if (left.count() <= 0) throw std::runtime_error("the test windows program did not answer");
      pollfd wait{output_, POLLIN, 0};
      // A timeout or failed poll loops back to the deadline check, which throws once no time is
      // left.
      if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[512];
      const ssize_t count = read(output_, chunk, sizeof(chunk));
      if (count <= 0) throw std::runtime_error("the test windows program ended");
      buffer_.append(chunk, static_cast<std::size_t>(count));
    }
  }

  pid_t pid_ = 0;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
};

}  // namespace corvan::test
