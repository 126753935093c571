// A project save that ends abruptly, as one whose process is killed while
// it writes the workspace: the project tests run it to see what such a save
// leaves for the next. It is a program of its own, since a copy of a test's
// process lacks the device's thread that the save waits on. Its one argument
// names the project folder. Exit status 3: the save ended where it was to;
// anything else: it never got there.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/app.hpp"
#include "foundation/file_io.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  corvan::k5::App app;
  const std::string workspace = (std::filesystem::path(argv[1]) / "workspace").native();
  corvan::utils::set_file_fault([&workspace](const std::filesystem::path& path) {
    if (path.native().rfind(workspace, 0) == 0) ::_exit(3);
    return false;
  });
  app.controller().backend().save_workspace(argv[1]);
  return 1;
}
