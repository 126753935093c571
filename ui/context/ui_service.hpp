#pragma once
// The one door through which the editor back end reaches the user interface.

#include <functional>
#include <string>
#include <vector>

#include "ui/popups/dialog_info.hpp"

namespace corvan::k5::ui {

struct FileSelectCreateInfo;
struct FileRetInfo;

// Every operation runs on the main thread and returns at once; boxes are only
// queued and appear from the next UI frame on.
class IService {
 public:
  // The texts entered, in field order, when the user confirms; an empty list
  // when the user cancels.
  virtual void show_input_box(const InputBoxInfo& info,
                              const std::function<void(const std::vector<std::string>&)>& callback) = 0;
  // Menus disabled, every widget but "Screen Display" inactive.
  virtual void enter_screen_only() = 0;
  virtual void leave_screen_only() = 0;
  // true for the confirm button, false for the cancel button.
  virtual void show_notification(const NotificationInfo& info, const std::function<void(bool)>& callback) = 0;
  // Not handled by the UI: file dialogs are opened through the application
  // service. Logs an error; the callback is never called.
  virtual void select_file(const FileSelectCreateInfo& info, const std::function<void(FileRetInfo&&)>& callback) = 0;
  // Every application widget writes (reads) its own files in the workspace's
  // UI folder.
  virtual void save_workspace_ui(const std::string& folder) = 0;
  virtual void load_workspace_ui(const std::string& folder) = 0;

 protected:
  // Owned and destroyed through its implementation's type, never through
  // the interface.
  ~IService() = default;
};

}  // namespace corvan::k5::ui
