#pragma once
// An application service for widget tests: file choosers are answered by the
// test, everything else does nothing.

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "ui/services/app_service.hpp"

namespace corvan::test {

class FakeAppService : public k5::IAppService {
 public:
  k5::IEditorBackend* app_backend() override { return backend; }
  std::filesystem::path default_dir() override { return {}; }
  void set_default_dir(std::filesystem::path) override {}
  k5::ui::IWorkspace& workspace_tasks() override { throw std::logic_error("no workspace tasks"); }
  std::optional<std::filesystem::path> object_info() override { return preset_folder; }
  k5::ui::IActionTasks& action_tasks() override {
    if (tasks == nullptr) throw std::logic_error("no action tasks");
    return *tasks;
  }
  k5::ui::IUserProfile& user_profile() override { throw std::logic_error("no user profile"); }
  void select_file(const k5::ui::FileSelectCreateInfo& info, const k5::FileSelectCallback& callback) override {
    std::lock_guard lock(mutex_);
    requests.push_back(info);
    callbacks.push_back(callback);
  }
  bool is_full_screen() override { return false; }
  void set_full_screen(bool) override {}

  // Answers the last chooser on a thread of its own, as the dialog's watcher would.
  void answer_last_chooser(const std::string& path) {
    k5::FileSelectCallback callback;
    {
      std::lock_guard lock(mutex_);
      callback = callbacks.back();
    }
    std::thread([callback, path] { callback({1, "OK", path}); }).join();
  }

  k5::IEditorBackend* backend = nullptr;
  k5::ui::IActionTasks* tasks = nullptr;
  std::optional<std::filesystem::path> preset_folder;
  std::vector<k5::ui::FileSelectCreateInfo> requests;
  std::vector<k5::FileSelectCallback> callbacks;

 private:
  std::mutex mutex_;
};

}  // namespace corvan::test
