/*
 * Makes sure that each way the program can end leaves one line in the log and a flushed log.
 * run_program wraps the program's body and turns an exception that escapes it into a failure
 * status. install_end_handlers hooks a lost display and std::terminate. TerminationWatcher blocks
 * the three termination signals before any other thread starts and waits for them on a thread of
 * its own. On each path the log line is written inside a try block, so that a failing sink cannot
 * stop the flush that follows.
 */
#include "app/process_end.hpp"

#include <pthread.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>
#include <exception>

#include "foundation/exception_text.hpp"
#include "foundation/log.hpp"
#include "platform/display_loss.hpp"

namespace corvan::k5 {

namespace {

const char* signal_name(int number) {
  switch (number) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void on_display_lost() {
  // Every X call from here on fails: nothing is torn down, the log is saved.
  try {
    log_error("Display Connection Lost");
  } catch (...) {
  }
  flush_logs();
}

// Written once, by install_end_handlers, and read by on_terminate.
std::terminate_handler previous_terminate = nullptr;

[[noreturn]] void on_terminate() {
  try {
    const std::exception_ptr current = std::current_exception();
    log_error("Program Terminated: {}", current ? utils::exception_text(current) : std::string("no exception"));
  } catch (...) {
  }
  flush_logs();
  // The handler that was installed before this one still runs. abort follows in case that handler
  // returns.
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

}  // namespace

void flush_logs() noexcept {
  try {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    app_logger()->flush();
  } catch (...) {
    // A sink that cannot write has nothing more to save.
  }
}

int run_program(const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    try {
      log_error("Program Failed: {}", utils::exception_text(std::current_exception()));
    } catch (...) {
    }
    flush_logs();
    return EXIT_FAILURE;
  }
  flush_logs();
  return EXIT_SUCCESS;
}

void install_end_handlers() {
  platform::set_display_lost_handler(on_display_lost);
  static std::once_flag once;
  // call_once means that a second install cannot record on_terminate as its own predecessor, which
  // would make on_terminate call itself.
  std::call_once(once, [] { previous_terminate = std::set_terminate(on_terminate); });
}

TerminationWatcher::TerminationWatcher() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGTERM);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGHUP);
  // The mask is blocked on this thread before the watcher thread starts. The watcher thread and
  // every thread made later inherit it, so sigwait is the only place these signals are taken.
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_mask_);
  thread_ = std::thread([this] { watch(); });
}

TerminationWatcher::~TerminationWatcher() {
  // stopping_ is set before the signal is sent, so the watcher wakes and returns instead of ending
  // the process. pthread_kill sends SIGTERM to the watcher's thread only.
  stopping_ = true;
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

void TerminationWatcher::watch() {
  for (;;) {
    int number = 0;
    // If sigwait fails, the loop simply waits again.
    if (sigwait(&signals_, &number) != 0) continue;
    if (stopping_) return;
    try {
      log_info("Ended by {}", signal_name(number));
    } catch (...) {
    }
    flush_logs();
    // The process ends as the sender asked: by the signal itself.
    signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    std::_Exit(128 + number);  // not reached
  }
}

}  // namespace corvan::k5
