#include "foundation/located_path.hpp"

#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/quoted.hpp"

namespace corvan::utils {

namespace fs = std::filesystem;

namespace {

// `path` resolved part by part as the system resolves it: a link is followed
// where it stands (one leading nowhere yet too: a folder made there later
// lies wherever it leads), and a ".." leaves the folder reached so far, never
// the name written before it. `follow_last` says whether a link at the last
// part is followed. What the system could not resolve is an error: a "." or
// ".." beneath a folder that is not there, a part before the last that is not
// a folder, a loop of links.
fs::path walk(const fs::path& path, bool follow_last, std::error_code& error) {
  constexpr int kMaxLinks = 40;
  error.clear();
  fs::path at = path.is_absolute() ? path.root_path() : fs::current_path(error);
  if (error) return {};
  // Parts still to take, the next one last.
  std::vector<fs::path> parts;
  const auto push_parts = [&parts](const fs::path& given) {
    const fs::path relative = given.relative_path();
    std::vector<fs::path> in_order(relative.begin(), relative.end());
    parts.insert(parts.end(), in_order.rbegin(), in_order.rend());
  };
  push_parts(path);
  bool missing = false;  // `at` is not there: nothing beneath it is
  int links = 0;
  while (!parts.empty()) {
    const fs::path part = std::move(parts.back());
    parts.pop_back();
    // An empty part is a trailing separator: it asks for a folder, and a
    // folder not made yet is one that can be made there.
    if (part.empty()) continue;
    const bool dots = part == "." || part == "..";
    if (dots && missing) {
      error = std::make_error_code(std::errc::no_such_file_or_directory);
      return {};
    }
    if (dots) {
      if (part == "..") at = at.parent_path();
      continue;
    }
    fs::path next = at / part;
    if (missing) {
      at = std::move(next);
      continue;
    }
    struct stat found {};
    if (::lstat(next.c_str(), &found) != 0) {
      if (errno != ENOENT) {
        error = std::error_code(errno, std::generic_category());
        return {};
      }
      missing = true;
      at = std::move(next);
      continue;
    }
    const bool last = parts.empty();
    if (S_ISLNK(found.st_mode) && (follow_last || !last)) {
      if (++links > kMaxLinks) {
        error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return {};
      }
      const fs::path target = fs::read_symlink(next, error);
      if (error) return {};
      if (target.is_absolute()) at = target.root_path();
      push_parts(target);
      continue;
    }
    if (!last && !S_ISDIR(found.st_mode)) {
      error = std::make_error_code(std::errc::not_a_directory);
      return {};
    }
    at = std::move(next);
  }
  return at;
}

// A path as a message quotes it: a path the system can take is never
// longer than PATH_MAX, but one built from a received document may be of any
// length.
std::string shown(const fs::path& path) { return quoted_excerpt(path.generic_string(), PATH_MAX); }

fs::path walked(const fs::path& path, bool follow_last) {
  std::error_code error;
  fs::path where = walk(path, follow_last, error);
  if (error) throw std::runtime_error("Cannot resolve " + shown(path) + ": " + error.message());
  return where;
}

}  // namespace

fs::path located(const fs::path& path) {
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") {
    throw std::runtime_error("Cannot resolve " + shown(path) + ": it names no file");
  }
  return walked(path, false);
}

fs::path located_target(const fs::path& path) { return walked(path, true); }

bool lies_in(const fs::path& folder, const fs::path& path) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

fs::path folder_of(const fs::path& owner, const fs::path& folder, std::string_view owner_kind) {
  const fs::path base = located_target(owner);
  const fs::path where = located_target(folder);
  if (where != base && !lies_in(base, where)) {
    throw std::runtime_error(shown(folder) + " lies outside the " + std::string(owner_kind) + " " + shown(owner));
  }
  struct stat found {};
  if (::stat(where.c_str(), &found) == 0 && !S_ISDIR(found.st_mode)) {
    throw std::runtime_error(shown(folder) + " is not a folder");
  }
  return where;
}

fs::path make_folder_of(const fs::path& owner, const fs::path& folder, std::string_view owner_kind) {
  const fs::path where = folder_of(owner, folder, owner_kind);
  std::error_code error;
  fs::create_directories(where, error);
  if (error) throw std::runtime_error("Cannot make the folder " + shown(folder) + ": " + error.message());
  return where;
}

std::optional<fs::path> located_inside(const fs::path& folder, const fs::path& path, bool follow_last) {
  const fs::path where = follow_last ? located_target(located(path)) : located(path);
  if (!lies_in(located_target(folder), where)) return std::nullopt;
  return where;
}

void FoldersMade::note(const std::filesystem::path& located) {
  std::error_code error;
  for (std::filesystem::path at = located;
       !at.empty() && !std::filesystem::exists(std::filesystem::symlink_status(at, error)); at = at.parent_path()) {
    if (std::find(missing_.begin(), missing_.end(), at) == missing_.end()) missing_.push_back(at);
    if (at == at.parent_path()) break;
  }
}

void FoldersMade::take_back() noexcept {
  std::sort(missing_.begin(), missing_.end(), [](const std::filesystem::path& a, const std::filesystem::path& b) {
    return a.native().size() > b.native().size();
  });
  for (const std::filesystem::path& folder : missing_) {
    std::error_code ignored;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(folder, ignored))) {
      std::filesystem::remove(folder, ignored);
    }
  }
}

}  // namespace corvan::utils
