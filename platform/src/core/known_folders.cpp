/*
 * Resolves three known folders on a Unix desktop from HOME, the passwd entry, XDG_CONFIG_HOME and
 * user-dirs.dirs, and returns the path as a UTF-16 string in task memory. Only the roaming
 * app-data folder is created when it is missing; the other two must already exist.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "platform/utf.hpp"
#include "platform/win32_folders.hpp"

namespace {

std::optional<std::string> home_folder() {
  // HOME counts only when it is absolute; otherwise the passwd entry of the real user is used.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return std::string(home);
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
    return std::string(entry->pw_dir);
  return std::nullopt;
}

std::string config_home(const std::string& home) {
  // Only an absolute value counts, as the XDG base directories say.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') return config;
  return home + "/.config";
}

// A lone "/" is kept: "/home/u//" becomes "/home/u", and "/" stays "/".
std::string strip_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Reads one entry (XDG_DESKTOP_DIR="$HOME/Desktop") of user-dirs.dirs. Only
// "$HOME/..." and absolute values are valid there.
std::optional<std::string> user_dir(const std::string& home, const std::string& key) {
  std::ifstream file(config_home(home) + "/user-dirs.dirs");
  std::string line;
  std::optional<std::string> found;
  // Every matching line overwrites `found`, so the last one wins; a missing file simply yields
  // none.
  while (std::getline(file, line)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    // The key must be followed at once by '=', so a space before the '=' makes the line not match.
    if (line.compare(start, key.size() + 1, key + "=") != 0) continue;
    std::string value = line.substr(start + key.size() + 1);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    // "$HOME" counts only alone or before a '/': with home /home/u, "$HOME/Desktop" gives
    // /home/u/Desktop, while "$HOMEX" is ignored, as is any relative value.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      found = home + value.substr(5);
    } else if (!value.empty() && value.front() == '/') {
      found = value;
    }
  }
  return found;
}

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

PWSTR to_task_memory(const std::string& path) {
  const std::u16string wide = platform::utf::to_utf16(path);
  // The size includes room for the terminating zero; the caller releases the copy that
  // CoTaskMemAlloc returned.
  auto* copy = static_cast<PWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(WCHAR)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return copy;
}

}  // namespace

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD, HANDLE, PWSTR* path) {
  if (path == nullptr) return E_POINTER;
  *path = nullptr;
  const auto home = home_folder();
  if (!home) return E_FAIL;

  std::string folder;
  if (id == FOLDERID_RoamingAppData) {
    folder = strip_trailing_slashes(config_home(*home));
    // mkdir makes only the last level; the second check accepts a folder that another process
    // created in between.
    if (!is_folder(folder) && ::mkdir(folder.c_str(), 0700) != 0 && !is_folder(folder))
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  } else if (id == FOLDERID_Desktop) {
    folder = strip_trailing_slashes(user_dir(*home, "XDG_DESKTOP_DIR").value_or(*home + "/Desktop"));
  } else if (id == FOLDERID_Videos) {
    folder = strip_trailing_slashes(user_dir(*home, "XDG_VIDEOS_DIR").value_or(*home + "/Videos"));
  } else {
    return E_INVALIDARG;
  }
  // Desktop and Videos are never created, so a missing one fails here.
  if (!is_folder(folder)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

  *path = to_task_memory(folder);
  return *path != nullptr ? S_OK : E_OUTOFMEMORY;
}
