#pragma once
// Asks for a video file through the system file dialog, checks its extension
// and answers through a promise (a source-creation thread waits on it).

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "ui/popups/path_inbox.hpp"
#include "ui/popups/popup.hpp"
#include "ui/popups/text_buffer.hpp"

namespace corvan::k5 {

class FileSelectPopUp : public IPopUp {
 public:
  explicit FileSelectPopUp(std::promise<std::optional<std::string>> answer);
  // A pop-up destroyed before the user answered answers nothing.
  ~FileSelectPopUp() override;
  void exec_code() override;

  const TextBuffer<300>& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  void answer(std::optional<std::string> value);

  std::promise<std::optional<std::string>> answer_;
  bool answered_ = false;
  TextBuffer<300> path_;
  std::string error_;
  std::shared_ptr<PathInbox> chosen_ = std::make_shared<PathInbox>();
};

}  // namespace corvan::k5
