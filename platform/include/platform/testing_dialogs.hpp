#pragma once
// Test hooks of the file dialogs: what a dialog asks for, and who answers.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::testing {

// What one Show asked the desktop for.
struct FileDialogRequest {
  bool pick_folder = false;
  std::string title;
  std::string start_folder;  // empty: the dialog program's choice
  // (label, patterns separated by blanks) in the order offered; the chosen
  // file type comes first.
  std::vector<std::pair<std::string, std::string>> filters;
};

// The dialog program to run instead of zenity (an absolute path); empty
// restores zenity. It receives zenity's arguments.
void set_file_dialog_program(std::string program);

// Answers every dialog in place of any program until reset with an empty
// function: a path chooses it, an empty optional cancels.
using FileDialogAnswer = std::function<std::optional<std::string>(const FileDialogRequest&)>;
void set_file_dialog_answer(FileDialogAnswer answer);

}  // namespace platform::testing
