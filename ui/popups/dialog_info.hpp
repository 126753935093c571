#pragma once
// The questions the rest of the program puts to the user: an input box of
// labelled fields and a notification with one or two buttons.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvan::k5::ui {

struct InputField {
  std::string label;
  std::int32_t kind = 0;  // 1: a password field whose characters are hidden
};

struct InputBoxInfo {
  std::string title;
  std::vector<InputField> fields;
  std::string confirm_label;
  std::optional<std::string> cancel_label;
};

struct NotificationInfo {
  std::string title;
  std::string message;
  std::string confirm_label;
  std::optional<std::string> cancel_label;
};

}  // namespace corvan::k5::ui
