#pragma once
// Runs the desktop's dialog program for one file or folder choice.

#include <mutex>
#include <optional>
#include <string>

#include "platform/testing_dialogs.hpp"

namespace platform::shell {

struct DialogOutcome {
  bool ran = false;                 // false: the program could not be started or failed
  std::optional<std::string> path;  // the chosen path; empty when cancelled
};

// Lets another thread end a running dialog.
class DialogControl {
 public:
  // Closes the running dialog program, or the next one before it shows.
  void close();
  bool closed() const;
  // Whether the child may run; false when the dialog was closed meanwhile
  // (the child has been ended then).
  bool attach(int pid);
  void detach();

 private:
  mutable std::mutex mutex_;
  int pid_ = 0;
  bool closed_ = false;
};

// The program's arguments for a request (without the program's own name).
std::vector<std::string> dialog_arguments(const testing::FileDialogRequest& request);
// Blocks until the user has answered.
DialogOutcome run_dialog(const testing::FileDialogRequest& request, DialogControl& control);

}  // namespace platform::shell
