#pragma once
// The file and folder pickers of the application service. A picker runs on a
// task of its own so the UI thread never waits for the user; `poll` hands a
// finished result to the callback that was installed when it was opened.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvan::k5 {

using FileExplorerCallback = std::function<void(const std::optional<std::string>&)>;

class WindowsFileExpImpl;

// Owns its picker behind a pointer and forwards every operation to it.
class FileExplorer {
 public:
  FileExplorer();
  ~FileExplorer();  // ends open pickers and waits for their tasks
  FileExplorer(const FileExplorer&) = delete;
  FileExplorer& operator=(const FileExplorer&) = delete;

  void set_title(const std::string& title);
  void set_extensions(const std::vector<std::string>& extensions);
  void set_pick_file(bool pick_file);
  void set_file_type(std::int32_t file_type);
  void set_default_path(const std::string& path);
  void set_callback(const FileExplorerCallback& callback);
  // Starts a picker with the settings and callback of now; returns at once.
  // A picker already open stays open and keeps its own callback.
  void open_file_explorer();
  // Hands each finished picker's result to its callback; returns at once.
  void poll();
  // Whether a picker has started and its result is not yet handed over.
  bool running() const;
  // Ends every open picker as cancelled (at shut-down).
  void close_all();

  WindowsFileExpImpl& impl() { return *impl_; }

 private:
  std::unique_ptr<WindowsFileExpImpl> impl_;
};

}  // namespace corvan::k5
