// Entry point until the application core arrives: sets up logging and says
// which parts of the program are built.
#include "foundation/log.hpp"
#include "app/log_setup.hpp"

int main() {
  corvan::k5::setup_logging();
  corvan::k5::log_info("Halvern: subsystems built: {}",
                       "foundation utilities; Direct3D device, windows and resources; command contexts and render "
                       "graph; media engine; remote-control client; filter serializer registry; video-filter plug-ins");
  return 0;
}
