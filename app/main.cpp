// Entry point until the application core arrives: sets up logging and says
// which parts of the program are built.
#include "foundation/log.hpp"
#include "app/log_setup.hpp"

int main() {
  corvan::k5::setup_logging();
  corvan::k5::log_info("Halvern: subsystems built: {}", "foundation utilities");
  return 0;
}
