/*
 * Resolves the program's folders and files from Windows known folders (Desktop, Videos, roaming
 * application data), creating a missing folder or an empty file along the way and logging each
 * outcome. known_folder turns the shell's wide string into UTF-8, read_known_folder logs success
 * or failure, and prepare_folder and prepare_file do the creating. config_file and log_file both
 * start from config_folder, so either call also creates the config folder first. The rest are
 * stand-alone checks of paths and names a user picks, plus the executable's folder.
 */
#include "foundation/paths.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "foundation/log.hpp"
#include "platform/utf.hpp"
#include "platform/win32.hpp"

namespace corvan::k5::paths {

namespace fs = std::filesystem;

namespace {

// Only this character counts as a trailing separator, so a path that ends in a backslash still
// gets a "/" appended.
constexpr char kSeparator = '/';

struct TaskMemoryDeleter {
  void operator()(WCHAR* memory) const { CoTaskMemFree(memory); }
};

std::optional<std::string> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  // The shell's memory is released whether the call succeeded or not.
  const std::unique_ptr<WCHAR, TaskMemoryDeleter> wide(raw);
  if (FAILED(result) || !wide) return std::nullopt;
  return platform::utf::to_utf8(wide.get());
}

// A known folder, with the outcome logged.
std::optional<std::string> read_known_folder(REFKNOWNFOLDERID id, const char* failure, const char* success) {
  auto folder = known_folder(id);
  if (folder)
    log_debug(success);
  else
    log_warn(failure);
  return folder;
}

// Creates the one folder when it is missing; its parent must exist.
void prepare_folder(const std::string& path, const char* created_message = nullptr) {
  if (fs::exists(path) && fs::is_directory(path)) return;
  // The throwing overload: a missing parent makes this throw std::filesystem::filesystem_error
  // rather than return.
  fs::create_directory(path);
  if (created_message != nullptr)
    log_debug(created_message);
  else
    log_debug("Created directory {}", path);
}

// Creates an empty file unless a regular file is there already.
bool prepare_file(const std::string& path) {
  if (fs::exists(path) && fs::is_regular_file(path)) return true;
  // Append mode creates a missing file without truncating an existing one; when the path is a
  // directory the open fails and false is returned.
  std::ofstream file(path, std::ios_base::app);
  return file.is_open();
}

}  // namespace

void add_trailing_backslash(std::string& path) {
  if (path.at(path.size() - 1) != kSeparator) path += kSeparator;
}

std::optional<std::string> default_user_folder() {
  auto folder = read_known_folder(FOLDERID_Desktop, "Cannot read default path from Windows",
                                  "Default path read from Windows success");
  if (!folder) return std::nullopt;
  *folder += "/k5editor";
  prepare_folder(*folder);
  return folder;
}

std::optional<std::string> default_video_folder() {
  auto folder = read_known_folder(FOLDERID_Videos, "Cannot read default path from Windows for Video",
                                  "Default path read from Windows for Video success");
  if (folder) prepare_folder(*folder);
  return folder;
}

std::optional<std::string> config_folder() {
  auto folder = read_known_folder(FOLDERID_RoamingAppData, "Cannot read default config path from Windows",
                                  "Default config path read from windows success");
  if (!folder) return std::nullopt;
  add_trailing_backslash(*folder);
  *folder += ".k5editor";
  prepare_folder(*folder, "Created default config directory");
  return folder;
}

std::optional<std::string> config_file() {
  auto path = config_folder();
  if (!path) return std::nullopt;
  add_trailing_backslash(*path);
  *path += ".config.json";
  // Checked here as well as in prepare_file so that "created" is logged only when the file was
  // actually new.
  if (!(fs::exists(*path) && fs::is_regular_file(*path))) {
    if (!prepare_file(*path)) {
      log_warn("Cannot create config file");
      return std::nullopt;
    }
    log_debug("Config file created successfully");
  }
  return path;
}

std::optional<std::string> log_file() {
  auto path = config_folder();
  if (!path) return std::nullopt;
  add_trailing_backslash(*path);
  *path += ".k5editorlog";
  // The log folder must exist before the file inside it can be opened, so it is prepared first.
  prepare_folder(*path);
  add_trailing_backslash(*path);
  *path += ".k5editor.log";
  if (!prepare_file(*path)) {
    log_warn("Cannot create logfile");
    return std::nullopt;
  }
  return path;
}

bool has_write_access(const std::string& folder) {
  // A unique name made exclusively, so an existing file is never replaced or removed.
  std::string probe = folder + "/.k5editor-write-probe-XXXXXX";
  // mkstemp replaces the X's in place, so probe then holds the real name that unlink removes; a
  // missing folder also fails here and reads as no write access.
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    log_warn("Do not have write access to {}", folder);
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  log_debug("Write access present for {}", folder);
  return true;
}

std::pair<bool, std::string> check_regular_file(const std::string& path) {
  std::string message;
  // Existence is tested first so the message can tell a missing path from, say, a directory;
  // success logs nothing and returns an empty message.
  if (!fs::exists(path))
    message = path + " does not exist";
  else if (!fs::is_regular_file(path))
    message = path + " is not a regular file";
  else
    return {true, {}};
  log_warn(message);
  return {false, message};
}

std::pair<bool, std::string> validate_file_name(const std::string& name, const std::vector<std::string>& extensions) {
  if (name.empty()) {
    log_warn("Filename cannot be empty");
    return {false, "Filename cannot be empty"};
  }
  // fs::path equality compares characters; e.g. "scene.json" has extension ".json", "a.tar.gz" has
  // ".gz", and ".json" alone has none, so it matches no entry.
  const fs::path extension = fs::path(name).extension();
  for (const std::string& allowed : extensions) {
    if (extension == fs::path(allowed)) {
      std::string message = "File Name " + name + " OK";
      log_debug(message);
      return {true, message};
    }
  }
  std::string listed;
  for (const std::string& allowed : extensions) listed += allowed + " ";
  std::string message = "Only " + listed + " files are supported. Change Filename";
  log_warn(message);
  return {false, message};
}

std::pair<bool, std::string> check_plain_name(std::string_view name) {
  if (name.empty()) return {false, "Filename cannot be empty"};
  // The view is built with an explicit length of 3 so that the NUL is searched for; the literal
  // alone would end before it.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos || name == "." || name == "..")
    return {false, "Filename " + std::string(name) + " must not name another folder"};
  return {true, std::string()};
}

std::string executable_folder() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A truncated name returns exactly the buffer size: a 300-character path against 260 bytes
    // gives 260, the buffer doubles to 520 and the retry returns 300. A failure returns 0 and
    // yields an empty folder.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // a longer path than the first buffer holds
  }
  log_info("Executable Path is {}", path);
  return fs::path(path).parent_path().string();
}

}  // namespace corvan::k5::paths
