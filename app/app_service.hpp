#pragma once
// The application service: the one object through which every widget, menu
// and pop-up reaches the editor.

#include <filesystem>
#include <functional>
#include <optional>

#include "app/file_select.hpp"
#include "app/tasks.hpp"

namespace corvan::k5 {

class AppBackend;

using FileSelectCallback = std::function<void(ui::FileRetInfo&&)>;

class IAppService {
 public:
  virtual ~IAppService() = default;
  virtual AppBackend* app_backend() = 0;                         // not owned
  virtual std::filesystem::path default_dir() = 0;               // always empty
  virtual void set_default_dir(std::filesystem::path path) = 0;  // only warns
  virtual ui::IWorkspace& workspace_tasks() = 0;
  virtual std::optional<std::filesystem::path> object_info() = 0;  // always empty
  virtual ui::IActionTasks& action_tasks() = 0;
  virtual ui::IUserProfile& user_profile() = 0;
  // Opens the file or folder picker and returns at once. The callback runs on
  // the dialog's watcher thread, and only when a path was chosen.
  virtual void select_file(const ui::FileSelectCreateInfo& info, const FileSelectCallback& callback) = 0;
  virtual bool is_full_screen() = 0;
  // Enters or leaves the full-screen presentation layout and the main
  // window's full screen.
  virtual void set_full_screen(bool on) = 0;
};

}  // namespace corvan::k5
