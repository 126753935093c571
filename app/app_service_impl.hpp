#pragma once
// The application service: made by the program for its user interface; it
// reads the editor back end and the full-screen state on every use.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "app/app_backend.hpp"
#include "app/file_explorer.hpp"
#include "app/task_objects.hpp"
#include "ui/services/app_service.hpp"

namespace corvan::k5 {

class ImContextBase;

// Runs the select-file watchers: each polls the pickers every 100 ms until
// its own selection is over. All are stopped and joined with their owner.
class FileSelectWatchers {
 public:
  FileSelectWatchers() = default;
  ~FileSelectWatchers();
  FileSelectWatchers(const FileSelectWatchers&) = delete;
  FileSelectWatchers& operator=(const FileSelectWatchers&) = delete;

  // Throws std::system_error when no thread can be started.
  void start(FileExplorer* explorer, std::shared_ptr<std::atomic<bool>> done);
  // Watchers still polling.
  std::size_t active();

 private:
  struct Watcher {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void join_finished();

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::list<Watcher> watchers_;
};

class AppServiceImpl final : public IAppService {
 public:
  // What the service reads on every use: the editor back end and the main
  // window's full-screen state.
  struct ContextAccess {
    std::function<AppBackend*()> app_backend;
    std::function<bool()> is_full_screen;
    std::function<void(bool)> set_full_screen;
  };

  explicit AppServiceImpl(ContextAccess access);
  ~AppServiceImpl() override;

  AppBackend* app_backend() override;
  std::filesystem::path default_dir() override;
  void set_default_dir(std::filesystem::path path) override;
  ui::IWorkspace& workspace_tasks() override { return workspace_tasks_; }
  std::optional<std::filesystem::path> object_info() override;
  ui::IActionTasks& action_tasks() override { return action_tasks_; }
  ui::IUserProfile& user_profile() override { return user_profile_; }
  void select_file(const ui::FileSelectCreateInfo& info, const FileSelectCallback& callback) override;
  bool is_full_screen() override;
  void set_full_screen(bool on) override;

  // The UI root, held weakly by the workspace tasks, the presentation tasks
  // and the full-screen switch, filled in this order.
  void set_ui_root(const std::weak_ptr<ImContextBase>& root);

  FileExplorer& file_explorer() { return file_explorer_; }
  FileSelectWatchers& watchers() { return watchers_; }

 private:
  ContextAccess context_;
  ui::ActionTasks action_tasks_;
  ui::UserProfileService user_profile_;
  WorkspaceTasks workspace_tasks_;
  std::weak_ptr<ImContextBase> ui_root_;
  FileExplorer file_explorer_;
  // Destroyed before the pickers they poll.
  FileSelectWatchers watchers_;
};

}  // namespace corvan::k5
