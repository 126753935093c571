#pragma once
// The system-wide side of the clipboard: another program's text, and offering
// ours to them. The in-process clipboard has no such side.

#include <memory>
#include <optional>
#include <string>

namespace platform::clipboard {

struct SystemText {
  bool ours = false;                // this program still owns the clipboard
  std::optional<std::string> text;  // another owner's text (UTF-8); none: no text
};

class SelectionBackend {
 public:
  virtual ~SelectionBackend() = default;
  virtual SystemText read() = 0;
  // Takes the clipboard, offering `text`; none offers no text format.
  virtual void publish(std::optional<std::string> text) = 0;
};

// Null when no X server is reachable.
std::unique_ptr<SelectionBackend> open_x11_selection();

}  // namespace platform::clipboard
