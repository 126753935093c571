#pragma once
// The application service: the one object through which every widget, menu
// and pop-up reaches the editor.

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

#include "ui/services/editor_backend.hpp"
#include "ui/services/file_select.hpp"
#include "ui/services/tasks.hpp"

namespace corvan::k5 {

using FileSelectCallback = std::function<void(ui::FileRetInfo&&)>;

class IAppService {
 public:
  virtual ~IAppService() = default;
  virtual IEditorBackend* app_backend() = 0;                     // not owned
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

// The service a widget, menu or pop-up was given; throws std::logic_error
// "No Application Service" when it was given none.
template <class ServicePointer>
IAppService& service_of(const ServicePointer& service) {
  if (!service) throw std::logic_error("No Application Service");
  return *service;
}

}  // namespace corvan::k5
