#pragma once
// Filter chains in files: presets (the chains of every listed video object in
// one file under "filter_presets") and single filter-list files for export
// and import. Main thread only.

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "media/interfaces.hpp"
#include "widgets/common/op_result.hpp"

namespace corvan::k5::vid {

class IFltCreator;

inline constexpr const char* presets_folder_name = "filter_presets";
inline constexpr const char* default_export_name = "video_filters.json";

// A video object's name and the video source its filters run in (null when
// its player has no media player or no video source).
struct NamedSource {
  std::string name;
  media::IVideoSource* source = nullptr;
};

// Refuses a name that would leave its folder or name it
// (paths::check_plain_name).
OpResult check_plain_file_name(std::string_view name);

// The full path of every entry of folder/"filter_presets", in listing order;
// empty (and logged) when there is no such folder.
std::vector<std::string> scan_presets(const std::filesystem::path& folder);

// Writes folder/"filter_presets"/<name>.json with the chain of every source.
OpResult save_preset(const std::filesystem::path& folder, std::string_view name,
                     const std::vector<NamedSource>& sources, IFltCreator& creator);

// Applies every chain of the preset to the first source of its "Name". All or
// nothing: a preset that cannot be read or made whole changes no source.
OpResult load_preset(const std::filesystem::path& file, const std::vector<NamedSource>& sources, IFltCreator& creator);

// Writes a filter-list object to folder + file name, four-space indented.
OpResult write_filter_file(std::string folder, std::string_view file_name, const nlohmann::json& filter_list);

// Parses a filter-list file; fails for a file that is not a filter-list object.
OpResult read_filter_file(const std::filesystem::path& file, nlohmann::json& filter_list);

}  // namespace corvan::k5::vid
