// The program's entry: logs first, then the application until the user closes it.
#include <malloc.h>

#include <cstdlib>

#include "app/app.hpp"
#include "app/log_setup.hpp"
#include "app/process_end.hpp"

int main() {
  // The audio library would otherwise turn SIGINT and SIGTERM into quit
  // events that nobody reads, and the program could not be ended from outside.
  setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
  // The GL driver allocates and frees large buffers in every frame. Left to
  // its defaults, the C library hands such memory back to the system as soon
  // as it is freed and the next frame faults every page in again, which cost
  // the GL thread more than half of its time per frame on the software
  // rasteriser. These settings hold for the whole process, so the program
  // makes them here, once, before any thread allocates.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
  // Before any thread starts: every thread inherits the blocked signals.
  corvan::k5::TerminationWatcher watcher;
  corvan::k5::setup_logs();
  corvan::k5::install_end_handlers();
  return corvan::k5::run_program([] {
    corvan::k5::App app(corvan::k5::kMainWindowTitle);
    app.run();
  });
}
