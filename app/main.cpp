// The program's entry: logs first, then the application until the user closes it.
#include "app/app.hpp"
#include "app/log_setup.hpp"

int main() {
  corvan::k5::setup_logs();
  {
    corvan::k5::App app(corvan::k5::kMainWindowTitle);
    app.run();
  }
  return 0;
}
