#pragma once
// The pickers behind FileExplorer, on the platform's common item dialog.

#include <future>
#include <mutex>
#include <vector>

#include "app/file_explorer.hpp"

struct IFileDialog;

namespace corvan::k5 {

class WindowsFileExpImpl {
 public:
  WindowsFileExpImpl();
  ~WindowsFileExpImpl();
  WindowsFileExpImpl(const WindowsFileExpImpl&) = delete;
  WindowsFileExpImpl& operator=(const WindowsFileExpImpl&) = delete;

  void set_title(const std::string& title);
  void set_extensions(const std::vector<std::string>& extensions);
  void set_pick_file(bool pick_file);
  void set_file_type(std::int32_t file_type);
  void set_default_path(const std::string& path);
  void set_callback(const FileExplorerCallback& callback);
  void open_file_explorer();
  void poll();
  bool running() const;
  void close_all();

  // The settings the next picker opens with.
  std::int32_t file_type() const { return settings_.file_type; }
  const std::string& extensions() const { return settings_.extensions; }
  bool pick_file() const { return settings_.pick_file; }

  struct Settings {
    std::int32_t file_type = 1;
    std::string extensions = "doc docx";  // the picker's default extension text
    bool pick_file = false;
    std::string title;
    std::string default_path;
  };
  // One picker run on the calling thread; the chosen path as UTF-8.
  // `on_dialog` is handed the dialog before it shows and null once it closed.
  static std::optional<std::string> run_picker(const Settings& settings,
                                               const std::function<void(IFileDialog*)>& on_dialog);

 private:
  // Lets close_all reach a dialog that a task is showing.
  struct DialogSlot {
    std::mutex mutex;
    IFileDialog* dialog = nullptr;  // held while showing
    bool closed = false;
    void set(IFileDialog* shown);
    void close();
  };
  struct Selection {
    std::future<std::optional<std::string>> task;
    FileExplorerCallback callback;
    std::shared_ptr<DialogSlot> slot;
  };

  Settings settings_;  // touched on the configuring thread only
  FileExplorerCallback callback_;
  mutable std::mutex mutex_;  // guards selections_
  std::vector<Selection> selections_;
};

}  // namespace corvan::k5
