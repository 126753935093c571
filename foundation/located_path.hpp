#pragma once
// Where the system finds a path, worked out as the system resolves it, so
// that a name is checked and acted on in one reading: a folder received from
// elsewhere may hold links and names with ".." that read one way as text and
// resolve another.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace corvan::utils {

// Where the system finds `path`: the folders on the way resolved part by
// part, each link followed where it stands (one leading nowhere yet too: a
// folder made there later lies wherever it leads) and each ".." taken from
// the folder reached so far, never dropped with the name written before it;
// the last part as it stands, not followed (a link there is itself the
// file). The result is absolute and holds no link, "." or "..", but for its
// last part. std::runtime_error ("Cannot resolve <path>: <reason>") when
// `path` names no file (it ends in a separator, "." or "..") or the system
// could not resolve it: a "." or ".." beneath a folder that is not there, a
// part that is not a folder, a loop of links, a name too long.
std::filesystem::path located(const std::filesystem::path& path);

// The same with a link at the last part followed too: where a file read
// through `path`, or a folder written into, lies. A folder path may end in a
// separator, "." or "..".
std::filesystem::path located_target(const std::filesystem::path& path);

// Whether `path` lies in `folder` or in a folder inside it; both located.
bool lies_in(const std::filesystem::path& folder, const std::filesystem::path& path);

// The folder `folder` of `owner` (a workspace set or a project), where the
// system finds it: followed as located_target follows it, through links (one
// leading nowhere yet too: the folder is made where it leads) and a trailing
// separator. It must be `owner` itself or lie inside it, located too:
// std::runtime_error "<folder> lies outside the <owner_kind> <owner>"
// otherwise, "<folder> is not a folder" when something else is there, and
// as located_target when it cannot be resolved. Nothing is made or changed.
std::filesystem::path folder_of(const std::filesystem::path& owner, const std::filesystem::path& folder,
                                std::string_view owner_kind = "folder");
// The same, and then the folder is made where it leads, with its missing
// parents: "Cannot make the folder <folder>: <reason>" when it cannot be.
// Every folder of a set or a project is made through here, once every one of
// them was checked with folder_of.
std::filesystem::path make_folder_of(const std::filesystem::path& owner, const std::filesystem::path& folder,
                                     std::string_view owner_kind = "folder");

// `path` located (with a link at its last part followed too when
// `follow_last`), when it lies in `folder` (located_target) or in a folder
// inside it; std::nullopt when it lies elsewhere. Throws as located.
std::optional<std::filesystem::path> located_inside(const std::filesystem::path& folder,
                                                    const std::filesystem::path& path, bool follow_last);

// The folders a save makes, noted before it makes any, so that a save that
// is refused takes back what it made and leaves the disk as it found it.
class FoldersMade {
 public:
  // Notes the folders missing on the way to `located` (a folder as
  // folder_of gives it), before any is made.
  void note(const std::filesystem::path& located);
  // Removes the noted folders that are there now, the deepest first; one
  // that something else was put in meanwhile stays.
  void take_back() noexcept;

 private:
  std::vector<std::filesystem::path> missing_;
};

}  // namespace corvan::utils
