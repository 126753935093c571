/*
 * Both pop-ups own their PathInbox through a shared pointer, so the chooser's callback can hold it
 * weakly. Text buffers hold the shown path, folder and name, and error_ keeps the last validation
 * message shown in a warning.
 */
#pragma once
// Opening a workspace project (".vomk") and saving the workspace into a
// chosen folder under a typed name.

#include <memory>
#include <mutex>
#include <string>

#include "ui/popups/path_inbox.hpp"
#include "ui/popups/popup.hpp"
#include "ui/popups/text_buffer.hpp"

namespace corvan::k5 {

class LoadWorkspacePopup : public IPopUp {
 public:
  LoadWorkspacePopup();
  void exec_code() override { run(); }
  void run();

  TextBuffer<300>& path() { return path_; }
  const std::string& error() const { return error_; }

 private:
  TextBuffer<300> path_;
  std::string error_;
  std::shared_ptr<PathInbox> chosen_ = std::make_shared<PathInbox>();
};

class SaveWorkspacePopup : public IPopUp {
 public:
  SaveWorkspacePopup();
  void exec_code() override;
  void run();

  TextBuffer<300>& folder() { return folder_; }
  TextBuffer<100>& name() { return name_; }
  const std::string& error() const { return error_; }

 private:
  TextBuffer<300> folder_;
  TextBuffer<100> name_;
  std::string error_;
  // This guards the one-time filling of folder_ from the service's default folder on the first
  // drawn frame.
  std::once_flag default_folder_;
  std::shared_ptr<PathInbox> chosen_ = std::make_shared<PathInbox>();
};

}  // namespace corvan::k5
