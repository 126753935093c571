#pragma once
// The program's folders and files, and probes of the paths a user picks.
// Paths are UTF-8 with "/" separators.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvan::k5::paths {

// Appends the separator "/" unless the path already ends with one. An empty
// path throws std::out_of_range.
void add_trailing_backslash(std::string& path);

// <Desktop>/k5editor and the Videos folder, created when missing.
std::optional<std::string> default_user_folder();
std::optional<std::string> default_video_folder();
// <roaming application data>/.k5editor, created when missing.
std::optional<std::string> config_folder();
// <config folder>/.config.json, created empty when missing.
std::optional<std::string> config_file();
// <config folder>/.k5editorlog/.k5editor.log; folder and empty file created
// when missing, an existing log file left untouched.
std::optional<std::string> log_file();

// Whether a new file can be made in `folder`. Probes with a file of a unique
// name that it creates and removes; no existing file is touched.
bool has_write_access(const std::string& folder);
std::pair<bool, std::string> check_regular_file(const std::string& path);
// Whether the name's extension is one of `extensions` (each with its dot),
// letter case included.
std::pair<bool, std::string> validate_file_name(const std::string& name, const std::vector<std::string>& extensions);
// Whether a name typed for a file or folder names an entry of the folder it
// is joined to and nothing else: it must not be empty, hold a slash, a
// backslash or a NUL, or be "." or "..". Dots elsewhere ("v1..2.json") are
// ordinary characters. The message says what is wrong.
std::pair<bool, std::string> check_plain_name(std::string_view name);
// The running executable's folder, without a trailing separator.
std::string executable_folder();

}  // namespace corvan::k5::paths
