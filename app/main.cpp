// The program's entry: logs first, then the application until the user closes it.
#include <cstdlib>

#include "app/app.hpp"
#include "app/log_setup.hpp"

int main() {
  // The audio library would otherwise turn SIGINT and SIGTERM into quit
  // events that nobody reads, and the program could not be ended from outside.
  setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
  corvan::k5::setup_logs();
  {
    corvan::k5::App app(corvan::k5::kMainWindowTitle);
    app.run();
  }
  return 0;
}
