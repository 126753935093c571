#pragma once
// The file side of a workspace: reading its JSON files, writing a set of
// files so that none replaces its old version before all were written
// completely, each name located where the system finds it and kept inside
// the folder, and safe image file names.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvan::k5 {

namespace fs = std::filesystem;

// The JSON value of the file; null (and a debug line) when the path does not
// exist. The reader's error for a file that is not JSON (a syntax error, a
// number past the range of a double), with the path in its text; text after
// the first value is not examined.
nlohmann::json read_json_file(const fs::path& path);

// Files written to temporaries beside their targets and renamed onto them in
// one step at the end. Whatever was not committed is removed again, so a
// failed save leaves the files that were there before untouched. Each
// temporary is made afresh under a name of its own (the target's, hidden,
// with ".saving" and a random tag), never through a file or link already in
// the folder.
//
// A batch given a folder (which holds all its targets) commits as a whole:
// once every temporary is on the disk, a journal in that folder names every
// rename and removal, and only then are they carried out. A commit stopped
// after the journal was in place (a failure, a crash) is finished by
// finish_pending, so the folder holds either the old or the new set, never
// a mixture.
class FileBatch {
 public:
  FileBatch() = default;
  explicit FileBatch(fs::path folder);
  ~FileBatch();
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  // Writes `bytes` into a temporary for `target`; std::runtime_error when
  // the temporary cannot be made or written completely, or when admit
  // refuses the target or the batch removes it (nothing is written then).
  void stage(const fs::path& target, std::span<const std::uint8_t> bytes);
  void stage_text(const fs::path& target, std::string_view text);
  // A file the commit removes after the renames (one no longer in use);
  // refused as admit refuses it, and when the batch writes it (compared
  // where both are located: see writes).
  void remove_after_commit(const fs::path& path);
  // For a batch with a folder: std::runtime_error when the commit could not
  // write or remove `path`: "<path> lies outside the folder <folder>" when,
  // located as the system finds it (utils::located), it does not lie inside
  // the folder; the reason when it cannot be located; "… it is a folder".
  // The name itself is not followed: a link there is replaced like a file.
  // Returns the located name, which the batch acts on. A caller with several
  // targets admits them all before staging the first, so that a refused one
  // leaves nothing written. A batch without a folder admits every path as it
  // is given.
  fs::path admit(const fs::path& path) const;
  // The folder `folder` names, itself followed (a link there, one leading
  // nowhere yet too), where the caller makes it or writes into it: as
  // utils::folder_of finds it, the batch's folder itself or a folder inside
  // it, and refused as that refuses it.
  fs::path admit_folder(const fs::path& folder) const;
  // Whether the batch writes `path`: a staged target is the same entry,
  // compared where both are located (the same name, or names of one file).
  bool writes(const fs::path& path) const;
  // Renames every temporary onto its target, in the order of staging, then
  // removes what was asked; std::runtime_error naming the file when a step
  // fails.
  void commit();
  std::size_t size() const { return staged_.size(); }

  // Finishes the commit whose journal lies in `folder`, if one did not end;
  // std::runtime_error when that is not possible. Every name the journal
  // holds is located and looked at before the first rename: a name outside
  // the folder, a target that is a folder, or a temporary that is not a
  // regular file of one name (a link, a folder, a fifo, another name of a
  // file elsewhere: not made by a save) stops it, naming it, with nothing
  // followed or changed. A removal of a folder or of a file the journal puts
  // in place is passed over.
  static void finish_pending(const fs::path& folder);

 private:
  fs::path folder_;
  std::vector<std::pair<fs::path, fs::path>> staged_;  // temporary, target
  std::vector<fs::path> removals_;
};

// A name usable as one file name: separators, control characters, the
// characters Windows forbids and each byte that is not part of a UTF-8
// character become '_', a name of dots only or an empty one
// becomes "texture", and long names are cut at a character boundary.
std::string safe_file_stem(std::string_view name);

}  // namespace corvan::k5
