#include "workspace/workspace_files.hpp"

#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "foundation/file_io.hpp"
#include "foundation/json_file.hpp"
#include "foundation/located_path.hpp"
#include "foundation/quoted.hpp"
#include "platform/utf.hpp"

namespace corvan::k5 {

nlohmann::json read_json_file(const fs::path& path) {
  std::error_code error;
  if (!fs::exists(path, error) && !error) {
    spdlog::default_logger()->debug("Path doesn't exist {}", path.generic_string());
    return nullptr;
  }
  try {
    return utils::read_json_file(path);
  } catch (const nlohmann::json::exception& error) {
    // A syntax error or a number past the range of a double.
    throw std::runtime_error(path.filename().generic_string() + ": " + error.what());
  }
}

namespace {

// The journal of a commit in progress, in the batch's folder.
constexpr const char* kJournal = ".save_journal.json";

void check(const std::error_code& error, const std::string& what, const fs::path& path) {
  if (error) throw std::runtime_error(what + " " + path.generic_string() + ": " + error.message());
}

struct stat entry_status(const fs::path& path, bool& found) {
  struct stat status {};
  found = ::lstat(path.c_str(), &status) == 0;
  return status;
}

bool is_folder(const fs::path& path) {
  bool found = false;
  const struct stat status = entry_status(path, found);
  return found && S_ISDIR(status.st_mode);
}

// The one rule for every name a batch with a folder writes, renames onto or
// removes, checked before anything is written and again for each name a
// journal holds (a journal in a folder from elsewhere must not reach outside
// it): located as the system finds it, the name lies in the folder or in a
// folder inside it. The name itself is renamed onto or removed, never
// followed, so a link found at a target (planted there) is replaced like any
// file rather than stopping the save for good.
struct Admitted {
  fs::path where;    // the located name, which the batch acts on
  std::string name;  // relative to the folder, as the journal holds it
};

Admitted admitted(const fs::path& folder, const fs::path& path) {
  const fs::path base = utils::located_target(folder);
  const fs::path where = utils::located(path);
  if (!utils::lies_in(base, where)) {
    throw std::runtime_error(path.generic_string() + " lies outside the folder " + folder.generic_string());
  }
  return {where, where.lexically_relative(base).generic_string()};
}

void refuse_folder(const fs::path& where, const char* what) {
  if (is_folder(where)) throw std::runtime_error(std::string(what) + " " + where.generic_string() + ": it is a folder");
}

// A name as the journal holds it. A name of UTF-8 text is a string, as every
// journal has held it; any other name the file system allows (a folder of
// the set named in another encoding) is an object {"hex": "<its bytes>"},
// which JSON can hold whatever the bytes.
nlohmann::json journal_name(const std::string& name) {
  if (platform::utf::is_utf8(name)) return name;
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(name.size() * 2);
  for (const char c : name) {
    hex.push_back(digits[static_cast<unsigned char>(c) >> 4]);
    hex.push_back(digits[static_cast<unsigned char>(c) & 0xF]);
  }
  return {{"hex", hex}};
}

std::string journal_name(const nlohmann::json& name) {
  if (name.is_string()) return name.get<std::string>();
  const auto hex = name.is_object() ? name.find("hex") : name.end();
  const auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string bytes;
  if (hex != name.end() && hex->is_string() && hex->get_ref<const std::string&>().size() % 2 == 0) {
    const std::string& digits = hex->get_ref<const std::string&>();
    for (std::size_t i = 0; i < digits.size(); i += 2) {
      const int high = value(digits[i]), low = value(digits[i + 1]);
      if (high < 0 || low < 0) break;
      bytes.push_back(static_cast<char>(high * 16 + low));
    }
    if (bytes.size() * 2 == digits.size()) return bytes;
  }
  throw std::runtime_error("The journal holds no file name at " + utils::json_excerpt(name));
}

fs::path named(const fs::path& folder, const nlohmann::json& name) {
  return admitted(folder, folder / fs::path(journal_name(name))).where;
}

// Carries out what the journal names: the renames of the temporaries still
// there (the others were done before), then the removals, then the journal
// goes. Every name is looked at before the first of them is carried out: one
// that cannot be, by where it lies or by what it is, stops the whole journal
// there and leaves it for the next load to report.
void carry_out(const fs::path& folder, const nlohmann::json& journal) {
  struct Replace {
    fs::path temporary, target;
    bool done;  // renamed before the commit stopped
    void check(const std::error_code& error) const {
      if (error) {
        throw std::runtime_error("Cannot replace " + target.generic_string() + " with " + temporary.generic_string() +
                                 ": " + error.message());
      }
    }
  };
  std::vector<Replace> replaces;
  for (const auto& pair : journal.at("replace")) {
    Replace replace{named(folder, pair.at(0)), named(folder, pair.at(1)), false};
    // Anything at the temporary's name but the regular file of one name a
    // save made (a link or a second name planted there) is neither followed
    // nor given the target's mode; replace_file checks again as it renames.
    std::error_code error = utils::why_not_replaced_from(replace.temporary);
    replace.done = error == std::errc::no_such_file_or_directory;
    if (!replace.done && !error && is_folder(replace.target)) error = std::make_error_code(std::errc::is_a_directory);
    if (!replace.done) replace.check(error);
    replaces.push_back(std::move(replace));
  }
  std::vector<fs::path> removals;
  for (const auto& name : journal.at("remove")) removals.push_back(named(folder, name));

  for (const Replace& replace : replaces) {
    if (!replace.done) replace.check(utils::replace_file(replace.temporary, replace.target));
  }
  std::vector<fs::path> touched;
  for (const fs::path& path : removals) {
    // A save removes only a file no part of the new set uses: never a folder,
    // never what the same commit put in place. A journal naming one came
    // from elsewhere, or from a save that got it wrong: passing it over loses
    // nothing, and the set opens again.
    const bool written = std::any_of(replaces.begin(), replaces.end(),
                                     [&](const Replace& replace) { return utils::same_entry(replace.target, path); });
    if (written || is_folder(path)) {
      spdlog::default_logger()->warn("Not removing {}: {}", path.generic_string(),
                                     written ? "the save wrote it" : "it is a folder");
      continue;
    }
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
  const fs::path where = admit(target);
  if (std::any_of(removals_.begin(), removals_.end(),
                  [&](const fs::path& removal) { return utils::same_entry(removal, where); }))
    throw std::runtime_error("Cannot write " + where.generic_string() + ": the save removes it");
  fs::path hidden = where;
  hidden.replace_filename("." + where.filename().string());
  // The bytes go through the descriptor the exclusive create gave: a name
  // planted beside the target, even one a stale save used, is never opened.
  fs::path temporary;
  const auto failed = utils::write_new_file(hidden, bytes, ".saving", temporary);
  // Registered even when writing failed, so a half-written temporary is
  // removed too.
  if (!temporary.empty()) staged_.emplace_back(temporary, where);
  if (failed) throw std::runtime_error("Cannot write " + target.generic_string() + ": " + failed->error.message());
}

void FileBatch::remove_after_commit(const fs::path& path) {
  const fs::path where = admit(path);
  if (writes(where)) throw std::runtime_error("Cannot remove " + where.generic_string() + ": the save writes it");
  removals_.push_back(where);
}

fs::path FileBatch::admit(const fs::path& path) const {
  if (folder_.empty()) return path;
  fs::path where = admitted(folder_, path).where;
  refuse_folder(where, "Cannot write or remove");
  return where;
}

fs::path FileBatch::admit_folder(const fs::path& folder) const {
  if (folder_.empty()) return folder;
  // The folder itself is followed: what is written into it lands where it
  // leads.
  return utils::folder_of(folder_, folder);
}

bool FileBatch::writes(const fs::path& path) const {
  fs::path where = path;
  try {
    if (!folder_.empty()) where = utils::located(path);
  } catch (const std::runtime_error&) {
    return false;  // no name the system finds
  }
  return std::any_of(staged_.begin(), staged_.end(),
                     [&](const auto& staged) { return utils::same_entry(staged.second, where); });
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

  // Again before the journal names them: a folder on the way may have become
  // a link, or a target a folder, since they were staged. Nothing that could
  // stop the commit by where a name lies or by what it is may be left to it:
  // once the journal is there, every load must be able to finish it.
  nlohmann::json journal = {{"replace", nlohmann::json::array()}, {"remove", nlohmann::json::array()}};
  std::vector<fs::path> parents;
  for (const auto& [temporary, target] : staged_) {
    refuse_folder(target, "Cannot write");
    journal["replace"].push_back(
        {journal_name(admitted(folder_, temporary).name), journal_name(admitted(folder_, target).name)});
    parents.push_back(temporary.parent_path());
  }
  for (const fs::path& path : removals_) {
    refuse_folder(path, "Cannot remove");
    if (writes(path)) throw std::runtime_error("Cannot remove " + path.generic_string() + ": the save writes it");
    journal["remove"].push_back(journal_name(admitted(folder_, path).name));
  }
  // The temporaries' names are on the disk before the journal names them.
  std::sort(parents.begin(), parents.end());
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
  for (const fs::path& parent : parents) check(utils::sync_folder(parent), "Cannot flush", parent);

  const fs::path journal_path = folder_ / kJournal;
  const std::string journal_text = journal.dump();
  // A journal its reader refuses would leave the set unopenable.
  utils::check_document_size(journal_path, journal_text.size());
  if (const auto failed = utils::write_file_atomically(journal_path, journal_text, ".saving")) {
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
    nlohmann::json journal = read_json_file(journal_path);
    const utils::DisposeAtExit free_journal(journal);
    carry_out(folder, journal);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string("Cannot finish the interrupted save: ") + error.what());
  }
}

std::string safe_file_stem(std::string_view name) {
  constexpr std::size_t kMaxBytes = 200;
  std::string stem;
  stem.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    // A byte that starts no UTF-8 character becomes '_' too: the image's
    // name goes into the index as JSON text, which must name the very file.
    const std::size_t length = platform::utf::utf8_length(name, at);
    if (length == 0) {
      stem.push_back('_');
      ++at;
      continue;
    }
    if (length > 1) {
      stem.append(name.substr(at, length));
      at += length;
      continue;
    }
    const char c = name[at++];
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

}  // namespace corvan::k5
