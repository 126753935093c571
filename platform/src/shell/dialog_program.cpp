#include "shell/dialog_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

extern char** environ;

namespace platform::shell {

namespace {
std::mutex hooks_mutex;
std::string dialog_program;               // guarded by hooks_mutex; empty: zenity
testing::FileDialogAnswer dialog_answer;  // guarded by hooks_mutex

std::string program_to_run() {
  std::lock_guard lock(hooks_mutex);
  return dialog_program.empty() ? std::string("zenity") : dialog_program;
}

// Reads everything the child writes; returns false on a read error.
bool read_all(int fd, std::string& out) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR) {
      return false;
    }
  }
}
}  // namespace

std::vector<std::string> dialog_arguments(const testing::FileDialogRequest& request) {
  std::vector<std::string> args{"--file-selection"};
  if (request.pick_folder) args.emplace_back("--directory");
  if (!request.title.empty()) args.push_back("--title=" + request.title);
  if (!request.start_folder.empty()) {
    std::string start = request.start_folder;
    // A trailing separator opens the folder itself instead of preselecting it.
    if (start.back() != '/') start.push_back('/');
    args.push_back("--filename=" + start);
  }
  for (const auto& [label, patterns] : request.filters) args.push_back("--file-filter=" + label + " | " + patterns);
  return args;
}

void DialogControl::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  if (pid_ > 0) ::kill(-pid_, SIGTERM);
}

bool DialogControl::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool DialogControl::attach(int pid) {
  std::lock_guard lock(mutex_);
  if (closed_) {
    ::kill(-pid, SIGTERM);
    return false;
  }
  pid_ = pid;
  return true;
}

void DialogControl::detach() {
  std::lock_guard lock(mutex_);
  pid_ = 0;
}

DialogOutcome run_dialog(const testing::FileDialogRequest& request, DialogControl& control) {
  if (control.closed()) return {true, std::nullopt};
  {
    std::unique_lock lock(hooks_mutex);
    if (dialog_answer) {
      const auto answer = dialog_answer;
      lock.unlock();
      return {true, answer(request)};
    }
  }
  const std::string program = program_to_run();
  std::vector<std::string> args = dialog_arguments(request);
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // The dialog program's chatter on standard error is not ours to show.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Its own process group, so closing the dialog ends whatever it started too.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // It starts with no signal blocked, whatever the calling thread blocks, so
  // that closing the dialog can end it.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return {};
  }
  control.attach(child);
  std::string output;
  const bool read_ok = read_all(out[0], output);
  ::close(out[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  control.detach();
  if (control.closed()) return {true, std::nullopt};
  if (!read_ok || !WIFEXITED(status)) return {};
  switch (WEXITSTATUS(status)) {
    case 0: {
      while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
      if (output.empty()) return {true, std::nullopt};
      return {true, output};
    }
    case 1:  // the user cancelled or closed the dialog
      return {true, std::nullopt};
    default:  // no display, a bad argument, or the program is missing (127)
      return {};
  }
}

}  // namespace platform::shell

namespace platform::testing {
void set_file_dialog_program(std::string program) {
  std::lock_guard lock(shell::hooks_mutex);
  shell::dialog_program = std::move(program);
}
void set_file_dialog_answer(FileDialogAnswer answer) {
  std::lock_guard lock(shell::hooks_mutex);
  shell::dialog_answer = std::move(answer);
}
}  // namespace platform::testing
