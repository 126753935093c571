#pragma once
// The JSON of one video source's filter chain: {"ID": "Video Filters",
// "filters": [{"flt_name", "flt_data"}, ...]}. Each filter's "flt_data" is
// written and read by its own plug-in. Main thread only.

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "media/interfaces.hpp"
#include "widgets/common/op_result.hpp"
#include "widgets/plugin_host/video_filter.hpp"

namespace corvan::k5::vid {

class IFltCreator;

inline constexpr const char* filter_list_id = "Video Filters";

// The source's host video filters in list order; other filters are left out.
nlohmann::json write_filter_list(media::IVideoSource& source, IFltCreator& creator);

// Whether the value is an object whose "ID" is exactly "Video Filters".
bool is_filter_list(const nlohmann::json& value);

// Every filter a filter-list object describes, made but in no source yet.
struct FilterChain {
  std::vector<std::unique_ptr<TVideoFilter>> filters;
  OpResult result;
};
// All entries or none: the first entry that cannot be made fails the chain.
FilterChain read_filter_list(const nlohmann::json& value, IFltCreator& creator);

// Removes every filter of the source, then appends the chain's filters.
void replace_filters(media::IVideoSource& source, std::vector<std::unique_ptr<TVideoFilter>> filters);

// Replaces the source's chain by the one the value describes, or leaves it as
// it is when any part of the value cannot be made; says why in the result.
OpResult apply_filter_list(const nlohmann::json& value, media::IVideoSource& source, IFltCreator& creator);

}  // namespace corvan::k5::vid
