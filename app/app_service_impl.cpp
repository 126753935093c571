/*
 * Serves the widgets' calls into the editor: settings calls pass to the editor back end, a file
 * pick opens the shared file explorer and starts a thread polling it until the pick ends, and full
 * screen switches the UI root's layout, then the window.
 */
#include "app/app_service_impl.hpp"

#include "app/app_backend.hpp"
#include "foundation/log.hpp"
#include "ui/context/im_context_base.hpp"

namespace corvan::k5 {

FileSelectWatchers::~FileSelectWatchers() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so a watcher between its check and its wait cannot miss it; each thread
    // is then woken and joined.
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& watcher : watchers_) watcher.thread.join();
}

// Called with mutex_ held; a set finished flag is the thread's last step, so joining it returns
// almost at once.
void FileSelectWatchers::join_finished() {
  for (auto it = watchers_.begin(); it != watchers_.end();) {
    if (it->finished->load()) {
      it->thread.join();
      it = watchers_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t FileSelectWatchers::active() {
  std::lock_guard lock(mutex_);
  join_finished();
  return watchers_.size();
}

void FileSelectWatchers::start(FileExplorer* explorer, std::shared_ptr<std::atomic<bool>> done) {
  std::lock_guard lock(mutex_);
  join_finished();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([this, explorer, done, finished] {
    try {
      // The lock is dropped around poll, so start and active can run meanwhile; the wait ends
      // early when stopping_ or done is set, else after 100 ms.
      std::unique_lock lock(mutex_);
      while (!done->load() && !stopping_) {
        lock.unlock();
        explorer->poll();
        lock.lock();
        wake_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stopping_ || done->load(); });
      }
    } catch (const std::exception& error) {
      log_error("File Selection Failed {}", error.what());
    }
    log_debug("File Run Over");
    // Set even after an exception, so join_finished can reap this thread.
    finished->store(true);
  });
  watchers_.push_back({std::move(thread), std::move(finished)});
}

AppServiceImpl::AppServiceImpl(ContextAccess access)
    : context_(std::move(access)),
      action_tasks_(context_.app_backend()),
      user_profile_(context_.app_backend()),
      workspace_tasks_() {}

AppServiceImpl::~AppServiceImpl() = default;

AppBackend* AppServiceImpl::app_backend() { return context_.app_backend(); }

std::filesystem::path AppServiceImpl::default_dir() { return app_backend()->default_dir(); }

void AppServiceImpl::set_default_dir(std::filesystem::path path) { app_backend()->set_default_dir(std::move(path)); }

std::optional<std::filesystem::path> AppServiceImpl::object_info() { return app_backend()->object_info(); }

void AppServiceImpl::select_file(const ui::FileSelectCreateInfo& info, const FileSelectCallback& callback) {
  file_explorer_.set_title(info.title);
  file_explorer_.set_extensions(info.extensions);
  file_explorer_.set_pick_file(info.pick_file);
  file_explorer_.set_file_type(info.file_type);
  file_explorer_.set_default_path(info.default_path ? *info.default_path : default_dir().string());
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The callback runs only for a chosen path, but done is set either way, which ends the watcher.
  file_explorer_.set_callback([callback, done](const std::optional<std::string>& path) {
    if (path) callback(ui::FileRetInfo{1, "OK", *path});
    done->exchange(true);
  });
  file_explorer_.open_file_explorer();
  watchers_.start(&file_explorer_, done);
}

bool AppServiceImpl::is_full_screen() { return context_.is_full_screen(); }

void AppServiceImpl::set_full_screen(bool on) {
  // The layout changes only while the UI root still lives; the window follows regardless.
  if (auto root = ui_root_.lock()) {
    if (on) {
      root->enter_present_layout();
    } else {
      root->exit_present_layout();
    }
  }
  context_.set_full_screen(on);
}

void AppServiceImpl::set_ui_root(const std::weak_ptr<ImContextBase>& root) {
  workspace_tasks_.set_ui_root(root);
  action_tasks_.presentation_tasks().set_ui_root(root);
  ui_root_ = root;
}

}  // namespace corvan::k5
