#pragma once
// Hands a path chosen in the system file dialog, whose answer arrives on the
// dialog's watcher thread, to a dialog drawn on the main thread. The dialog
// owns the inbox; the dialog's callback holds it weakly, so an answer that
// arrives after the dialog was destroyed is dropped.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ui/services/app_service.hpp"

namespace corvan::k5 {

class PathInbox {
 public:
  // Any thread; a later path replaces one not yet taken.
  void post(std::string path) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
  }
  // Main thread: the newest path not yet taken.
  std::optional<std::string> take() {
    std::lock_guard lock(mutex_);
    std::optional<std::string> path = std::move(path_);
    path_.reset();
    return path;
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> path_;
};

// A callback for the file dialog that posts into `inbox` while it lives.
inline std::function<void(const std::string&)> post_to(const std::shared_ptr<PathInbox>& inbox) {
  return [weak = std::weak_ptr<PathInbox>(inbox)](const std::string& path) {
    if (auto alive = weak.lock()) alive->post(path);
  };
}

// Opens the system's file or folder chooser through `service` (nothing without
// one); the chosen path arrives in `inbox`. Without a start folder in `info`
// the chooser starts in the service's default folder, when it has one.
inline void choose_path(IAppService* service, ui::FileSelectCreateInfo info, const std::shared_ptr<PathInbox>& inbox) {
  if (service == nullptr) return;
  if (!info.default_path) {
    if (const std::filesystem::path start = service->default_dir(); !start.empty()) info.default_path = start.string();
  }
  service->select_file(info, [post = post_to(inbox)](ui::FileRetInfo&& result) {
    if (result.status == 1) post(result.path);
  });
}

}  // namespace corvan::k5
