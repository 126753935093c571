/*
 * Implements FltCreator over the loader's hosted plug-ins. Each request finds the plug-in whose
 * kind_name equals the requested kind and asks it for the object. It throws std::runtime_error
 * when no plug-in matches or the plug-in makes nothing. create_filter wraps the plug-in's filter
 * in a TVideoFilter tagged with the kind.
 */
#include "widgets/flt_creator.hpp"

#include <stdexcept>
#include <string>

#include "foundation/log.hpp"
#include "widgets/flt_loader.hpp"
#include "widgets/hosted_plugin.hpp"
#include "widgets/video_filter.hpp"

namespace corvan::k5 {

namespace {
constexpr const char* not_available = "Pluing Flt not available ";

// Passes a made object through. A null one is logged and turned into the same exception as an
// unknown kind, so callers handle a single failure.
template <class T>
std::unique_ptr<T> checked(std::unique_ptr<T> made, std::string_view kind) {
  if (made) return made;
  log_error("Pluing Flt made nothing for {}", kind);
  throw std::runtime_error(not_available);
}
}  // namespace

v_filter::HostedPlugin& FltCreator::find_by_ui_name(std::string_view kind) const {
  // The first plug-in in hosted order with a matching kind wins.
  for (const auto& plugin : loader_->hosted_plugins()) {
    if (plugin->kind_name() == kind) return *plugin;
  }
  log_error("Pluing Flt not available {}", kind);
  throw std::runtime_error(not_available);
}

std::vector<std::unique_ptr<corvan::v_filter::IFilterExecUI>> FltCreator::create_filter_uis() {
  std::vector<std::unique_ptr<corvan::v_filter::IFilterExecUI>> panels;
  for (const auto& plugin : loader_->hosted_plugins()) {
    // Plug-ins that make no panel are left out, so the list can be shorter than the plug-in list.
    if (auto panel = plugin->create_ui()) panels.push_back(std::move(panel));
  }
  return panels;
}

std::unique_ptr<TVideoFilter> FltCreator::create_filter(std::string_view kind) {
  log_info("Create Filter {}", kind);
  auto filter = checked(find_by_ui_name(kind).create_filter(), kind);
  return std::make_unique<TVideoFilter>(kind, std::move(filter));
}

std::unique_ptr<corvan::v_filter::IFilterSerializer> FltCreator::create_serializer(std::string_view kind) {
  return checked(find_by_ui_name(kind).create_serializer(), kind);
}

std::unique_ptr<corvan::v_filter::IFilterDeserializer> FltCreator::create_deserializer(std::string_view kind) {
  return checked(find_by_ui_name(kind).create_deserializer(), kind);
}

}  // namespace corvan::k5
