#pragma once
// The request and the result of one file or folder selection through the
// application service.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvan::k5::ui {

struct FileSelectCreateInfo {
  std::string title;                        // accepted; the dialog program shows its own
  bool pick_file = true;                    // true: one file; false: one folder
  std::optional<std::string> default_path;  // start folder; the service's default folder when absent
  std::vector<std::string> extensions;      // each with its leading dot (".json")
  std::int32_t file_type = 1;               // filter preselected in the file picker, 1 to 6
};

struct FileRetInfo {
  std::int32_t status = 0;  // 1: a path was chosen (the only value handed out)
  std::string message;      // "OK"
  std::string path;         // UTF-8
};

}  // namespace corvan::k5::ui
