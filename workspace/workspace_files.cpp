#include "workspace/workspace_files.hpp"

#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "foundation/file_io.hpp"
#include "foundation/json_file.hpp"

namespace corvan::k5 {

nlohmann::json read_json_file(const fs::path& path) {
  if (!fs::exists(path)) {
    spdlog::default_logger()->debug("Path doesn't exist {}", path.generic_string());
    return nullptr;
  }
  try {
    return utils::read_json_file(path);
  } catch (const nlohmann::json::parse_error& error) {
    throw std::runtime_error(path.filename().generic_string() + ": " + error.what());
  }
}

namespace {

// The journal of a commit in progress, in the batch's folder.
constexpr const char* kJournal = ".save_journal.json";

void check(const std::error_code& error, const std::string& what, const fs::path& path) {
  if (error) throw std::runtime_error(what + " " + path.generic_string() + ": " + error.message());
}

// `path` with every link on the way followed, one leading nowhere yet too:
// weakly_canonical leaves such a link as it stands, but a folder made there
// later lies wherever it leads.
fs::path resolved(const fs::path& path, std::error_code& error, int links = 0) {
  constexpr int kMaxLinks = 40;
  const fs::path done = fs::weakly_canonical(path, error);
  if (error) return {};
  fs::path walked;
  for (auto part = done.begin(); part != done.end(); ++part) {
    walked /= *part;
    const fs::file_status status = fs::symlink_status(walked, error);
    if (status.type() == fs::file_type::not_found) break;
    if (error) return {};
    if (!fs::is_symlink(status)) continue;
    if (links == kMaxLinks) {
      error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
      return {};
    }
    const fs::path target = fs::read_symlink(walked, error);
    if (error) return {};
    fs::path next = target.is_absolute() ? target : walked.parent_path() / target;
    for (auto rest = std::next(part); rest != done.end(); ++rest) next /= *rest;
    return resolved(next, error, links + 1);
  }
  error.clear();
  return done;
}

// The one rule for every name a batch with a folder writes, renames onto or
// removes, checked before anything is written and again for each name a
// journal holds (a journal in a folder from elsewhere must not reach outside
// it): the name lies in the folder or in a folder inside it. Only the folders
// on the way are resolved: the name itself is renamed onto or removed, never
// followed, so a link found at a target (planted there) is replaced like any
// file rather than stopping the save for good. Returns the name relative to
// the folder, as the journal holds it.
std::string admitted(const fs::path& folder, const fs::path& path) {
  const fs::path normal = path.lexically_normal();
  const fs::path relative = normal.lexically_relative(folder.lexically_normal());
  const fs::path file = normal.filename();
  bool in_place = false;
  if (!relative.empty() && *relative.begin() != ".." && !file.empty() && file != "." && file != "..") {
    std::error_code error;
    // A bare name lies in the working folder, which an empty path does not
    // resolve to.
    const fs::path parent = resolved(normal.has_parent_path() ? normal.parent_path() : ".", error);
    const fs::path base = error ? fs::path() : resolved(folder, error);
    const fs::path within = parent.lexically_relative(base);
    in_place = !error && !within.empty() && *within.begin() != "..";
  }
  if (!in_place) {
    throw std::runtime_error(normal.generic_string() + " lies outside the folder " + folder.generic_string());
  }
  return relative.generic_string();
}

fs::path named(const fs::path& folder, const nlohmann::json& name) {
  return folder / admitted(folder, folder / fs::path(name.get<std::string>()));
}

// Carries out what the journal names: the renames of the temporaries still
// there (the others were done before), then the removals, then the journal
// goes.
void carry_out(const fs::path& folder, const nlohmann::json& journal) {
  for (const auto& pair : journal.at("replace")) {
    const fs::path temporary = named(folder, pair.at(0));
    const fs::path target = named(folder, pair.at(1));
    // Renamed before the commit stopped. Anything else at the name goes to
    // replace_file, which takes only the regular file of one name a save
    // made: a link or a second name planted there is neither followed nor
    // given the target's mode.
    struct stat found {};
    if (::lstat(temporary.c_str(), &found) != 0 && errno == ENOENT) continue;
    if (const std::error_code error = utils::replace_file(temporary, target)) {
      throw std::runtime_error("Cannot replace " + target.generic_string() + " with " + temporary.generic_string() +
                               ": " + error.message());
    }
  }
  std::vector<fs::path> touched;
  for (const auto& name : journal.at("remove")) {
    const fs::path path = named(folder, name);
    check(utils::remove_file(path), "Cannot remove", path);
    touched.push_back(path.parent_path());
  }
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (const fs::path& parent : touched) check(utils::sync_folder(parent), "Cannot flush", parent);
  check(utils::remove_file(folder / kJournal), "Cannot remove", folder / kJournal);
  check(utils::sync_folder(folder), "Cannot flush", folder);
}

}  // namespace

FileBatch::FileBatch(fs::path folder) : folder_(std::move(folder)) {}

FileBatch::~FileBatch() {
  for (const auto& [temporary, target] : staged_) utils::remove_file(temporary);
}

void FileBatch::stage_text(const fs::path& target, std::string_view text) {
  stage(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void FileBatch::stage(const fs::path& target, std::span<const std::uint8_t> bytes) {
  // Refused before its temporary exists: one made through a linked folder
  // would lie outside, and the commit would stop halfway at it.
  admit(target);
  fs::path hidden = target;
  hidden.replace_filename("." + target.filename().string());
  // The bytes go through the descriptor the exclusive create gave: a name
  // planted beside the target, even one a stale save used, is never opened.
  fs::path temporary;
  const auto failed = utils::write_new_file(hidden, bytes, ".saving", temporary);
  // Registered even when writing failed, so a half-written temporary is
  // removed too.
  if (!temporary.empty()) staged_.emplace_back(temporary, target);
  if (failed) throw std::runtime_error("Cannot write " + target.generic_string() + ": " + failed->error.message());
}

void FileBatch::remove_after_commit(const fs::path& path) {
  admit(path);
  removals_.push_back(path);
}

void FileBatch::admit(const fs::path& path) const {
  if (!folder_.empty()) admitted(folder_, path);
}

void FileBatch::commit() {
  if (folder_.empty()) {
    while (!staged_.empty()) {
      const auto [temporary, target] = staged_.front();
      check(utils::replace_file(temporary, target), "Cannot replace", target);
      staged_.erase(staged_.begin());
    }
    for (const fs::path& path : removals_) check(utils::remove_file(path), "Cannot remove", path);
    removals_.clear();
    return;
  }

  nlohmann::json journal = {{"replace", nlohmann::json::array()}, {"remove", nlohmann::json::array()}};
  std::vector<fs::path> parents;
  for (const auto& [temporary, target] : staged_) {
    // Again before the journal names them: a folder on the way may have
    // become a link since they were staged.
    journal["replace"].push_back({admitted(folder_, temporary), admitted(folder_, target)});
    parents.push_back(temporary.parent_path());
  }
  for (const fs::path& path : removals_) journal["remove"].push_back(admitted(folder_, path));
  // The temporaries' names are on the disk before the journal names them.
  std::sort(parents.begin(), parents.end());
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
  for (const fs::path& parent : parents) check(utils::sync_folder(parent), "Cannot flush", parent);

  const fs::path journal_path = folder_ / kJournal;
  if (const auto failed = utils::write_file_atomically(journal_path, journal.dump(), ".saving")) {
    if (failed->step != utils::WriteFailure::Step::replace) {
      throw std::runtime_error("Cannot write " + journal_path.generic_string());
    }
    // A journal renamed into place whose folder could not be flushed after
    // is there all the same: the commit goes on.
    std::error_code ignored;
    if (!fs::exists(journal_path, ignored)) check(failed->error, "Cannot write", journal_path);
  }
  // From here on the new set is the folder's: the temporaries belong to the
  // journal, and whatever stops this is finished by the next load or save.
  staged_.clear();
  removals_.clear();
  carry_out(folder_, journal);
}

void FileBatch::finish_pending(const fs::path& folder) {
  const fs::path journal_path = folder / kJournal;
  std::error_code ignored;
  if (!fs::exists(journal_path, ignored)) return;
  try {
    carry_out(folder, read_json_file(journal_path));
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string("Cannot finish the interrupted save: ") + error.what());
  }
}

std::string safe_file_stem(std::string_view name) {
  constexpr std::size_t kMaxBytes = 200;
  std::string stem;
  stem.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool forbidden = byte < 0x20 || byte == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
                           c == '"' || c == '<' || c == '>' || c == '|';
    stem.push_back(forbidden ? '_' : c);
  }
  if (stem.size() > kMaxBytes) {
    std::size_t cut = kMaxBytes;
    // Never in the middle of a UTF-8 sequence: continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  if (stem.find_first_not_of('.') == std::string::npos) stem = "texture";
  return stem;
}

bool inside_folder(const fs::path& folder, const fs::path& path) {
  std::error_code error;
  const fs::path base = fs::weakly_canonical(folder, error);
  if (error) return false;
  const fs::path resolved = fs::weakly_canonical(path, error);
  if (error) return false;
  const fs::path relative = resolved.lexically_relative(base);
  if (relative.empty() || relative == ".") return false;
  return *relative.begin() != "..";
}

}  // namespace corvan::k5
