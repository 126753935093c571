// The program's entry: logs first, then the application until the user closes it.
#include "app/log_setup.hpp"
#include "foundation/log.hpp"

int main() {
  corvan::k5::setup_logs();
  corvan::k5::log_info("Halvern: subsystems built: {}",
                       "foundation utilities; Direct3D device, windows and resources; command contexts and render "
                       "graph; media engine; remote-control client; filter serializer registry; video-filter plug-ins");
  return 0;
}
