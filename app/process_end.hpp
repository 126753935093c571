#pragma once
// How the program ends when something ends it from outside or from within:
// whatever escapes the main loop, a lost X server, a termination signal and
// std::terminate each leave a line in the log and a flushed log behind.

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace corvan::k5 {

// Writes out what every logger holds; safe from any thread.
void flush_logs() noexcept;

// Runs `body` (the program's life after its logs are set up). Returns 0 when
// it returns; when it throws, logs "Program Failed: {}" with the message,
// flushes the log and returns 1.
int run_program(const std::function<void()>& body);

// From here on: a lost X server logs "Display Connection Lost" and flushes
// the log before the process ends with status 1; std::terminate logs
// "Program Terminated: {}" and flushes before it aborts.
void install_end_handlers();

// SIGTERM, SIGINT and SIGHUP are taken by a thread of their own rather than
// ending the process wherever it stands: it logs "Ended by {}" with the
// signal's name, flushes the log and ends the process by that same signal.
// Made before any other thread starts, so that every thread leaves the
// signals to it; its destruction gives them back.
class TerminationWatcher {
 public:
  TerminationWatcher();
  ~TerminationWatcher();
  TerminationWatcher(const TerminationWatcher&) = delete;
  TerminationWatcher& operator=(const TerminationWatcher&) = delete;

 private:
  void watch();

  sigset_t signals_;
  sigset_t previous_mask_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace corvan::k5
