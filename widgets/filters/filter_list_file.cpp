/*
 * Converts between a video source's filter chain and its JSON filter list. Writing asks the
 * creator for a serializer for each host filter's kind. Reading checks each entry, has a
 * deserializer build the filter, and stops at the first failure, logging why. apply_filter_list
 * reads the whole chain before touching the source, so a bad list leaves the source unchanged.
 */
#include "widgets/filters/filter_list_file.hpp"

#include <exception>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/log.hpp"
#include "foundation/quoted.hpp"
#include "widgets/plugin_host/flt_creator.hpp"

namespace corvan::k5::vid {

namespace {
using nlohmann::json;

constexpr const char* not_a_list = "Not a Valid Video Filters File";

// Logs and returns an empty chain with the reason, so any filters already built are discarded with
// the caller's chain.
FilterChain failed(std::string why) {
  log_warn("Video Filters Not Applied: {}", why);
  return {{}, OpResult::failed(std::move(why))};
}

// A deserializer that yields no filter means the settings were rejected; a throw from the creator
// is caught by the caller and reported as an unavailable kind.
std::unique_ptr<TVideoFilter> make_filter(const std::string& kind, const json& settings, IFltCreator& creator) {
  auto deserializer = creator.create_deserializer(kind);
  deserializer->deserialize(settings);
  auto filter = deserializer->take_filter();
  if (!filter) return nullptr;
  return std::make_unique<TVideoFilter>(kind, std::move(filter));
}
}  // namespace

json write_filter_list(media::IVideoSource& source, IFltCreator& creator) {
  json list = json::object();
  list["ID"] = filter_list_id;
  for (media::IVideoSource::IFilter* filter : source.filters()) {
    // Filters of other types have no serializer here and are left out of the list.
    const auto* video_filter = dynamic_cast<const TVideoFilter*>(filter);
    if (video_filter == nullptr) continue;
    auto serializer = creator.create_serializer(video_filter->name());
    serializer->set_filter(video_filter->filter());
    // push_back on the missing "filters" key turns it into an array; with no host filters the key
    // is never made, which read_filter_list accepts as no filters.
    list["filters"].push_back(json{{"flt_name", video_filter->name()}, {"flt_data", serializer->serialize()}});
  }
  return list;
}

bool is_filter_list(const json& value) {
  if (!value.is_object()) return false;
  const auto id = value.find("ID");
  return id != value.end() && id->is_string() && id->get_ref<const std::string&>() == filter_list_id;
}

FilterChain read_filter_list(const json& value, IFltCreator& creator) {
  if (!is_filter_list(value)) {
    log_warn(not_a_list);
    return {{}, OpResult::failed(not_a_list)};
  }
  FilterChain chain;
  const auto entries = value.find("filters");
  if (entries == value.end() || entries->is_null()) return chain;  // a source without filters
  if (!entries->is_array()) return failed("\"filters\" is not a list");

  for (std::size_t i = 0; i < entries->size(); ++i) {
    const json& entry = (*entries)[i];
    // Entries are numbered from one for the user: index 0 is reported as "filter 1".
    const std::string where = "filter " + std::to_string(i + 1);
    if (!entry.is_object()) return failed(where + " is not an object");
    const auto name = entry.find("flt_name");
    const auto settings = entry.find("flt_data");
    if (name == entry.end() || !name->is_string()) return failed(where + " has no filter name");
    if (settings == entry.end()) return failed(where + " has no settings");
    const std::string& kind = name->get_ref<const std::string&>();
    try {
      auto filter = make_filter(kind, *settings, creator);
      if (!filter) return failed("the settings of " + where + " (" + utils::quoted_excerpt(kind) + ") are not valid");
      chain.filters.push_back(std::move(filter));
    } catch (const std::exception&) {
      return failed(where + " (" + utils::quoted_excerpt(kind) + ") is not available");
    }
  }
  return chain;
}

void replace_filters(media::IVideoSource& source, std::vector<std::unique_ptr<TVideoFilter>> filters) {
  for (media::IVideoSource::IFilter* filter : source.filters()) source.remove_filter(filter);
  for (auto& filter : filters) source.add_filter(std::move(filter));
}

OpResult apply_filter_list(const json& value, media::IVideoSource& source, IFltCreator& creator) {
  FilterChain chain = read_filter_list(value, creator);
  // On failure the source is not touched and the result carries the reason.
  if (!chain.result) return chain.result;
  replace_filters(source, std::move(chain.filters));
  log_info("Video Filters Read");
  return OpResult::ok();
}

}  // namespace corvan::k5::vid
