#pragma once
// A stand-in for the desktop's dialog program: a script that records its
// arguments and answers as told. Installed for as long as it lives.

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/testing_dialogs.hpp"
#include "support/temp_folder.hpp"

namespace corvan::test {

// A dialog program that records its arguments, one per line, then prints
// `answer` and exits with `code` (after `delay` seconds).
class FakeDialogProgram {
 public:
  FakeDialogProgram(const std::string& answer, int code, int delay = 0) {
    args_ = folder_ / "args.txt";
    answer_ = folder_.write("answer.txt", answer.empty() ? std::string() : answer + "\n");
    const auto script = folder_.write(
        "dialog.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + args_.string() + "'; done\n" +
                         (delay > 0 ? "sleep " + std::to_string(delay) + "\n" : std::string()) + "cat '" +
                         answer_.string() + "'\nexit " + std::to_string(code) + "\n");
    ::chmod(script.c_str(), 0755);
    platform::testing::set_file_dialog_program(script.string());
  }
  ~FakeDialogProgram() { platform::testing::set_file_dialog_program(""); }

  std::vector<std::string> arguments() const {
    std::ifstream in(args_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  const TempFolder& folder() const { return folder_; }

 private:
  TempFolder folder_;
  std::filesystem::path args_;
  std::filesystem::path answer_;
};

// Answers every file dialog in place of a program while it lives.
class ScopedDialogAnswer {
 public:
  explicit ScopedDialogAnswer(platform::testing::FileDialogAnswer answer) {
    platform::testing::set_file_dialog_answer(std::move(answer));
  }
  ~ScopedDialogAnswer() { platform::testing::set_file_dialog_answer({}); }
  ScopedDialogAnswer(const ScopedDialogAnswer&) = delete;
  ScopedDialogAnswer& operator=(const ScopedDialogAnswer&) = delete;
};

}  // namespace corvan::test
