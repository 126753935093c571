// The program's entry: logs first, then the application until the user closes it.
#include <cstdlib>

#include "app/app.hpp"
#include "app/log_setup.hpp"
#include "app/process_end.hpp"

int main() {
  // The audio library would otherwise turn SIGINT and SIGTERM into quit
  // events that nobody reads, and the program could not be ended from outside.
  setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
  // Before any thread starts: every thread inherits the blocked signals.
  corvan::k5::TerminationWatcher watcher;
  corvan::k5::setup_logs();
  corvan::k5::install_end_handlers();
  return corvan::k5::run_program([] {
    corvan::k5::App app(corvan::k5::kMainWindowTitle);
    app.run();
  });
}
