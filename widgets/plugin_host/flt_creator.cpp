/*
 * Resolves a filter kind, the name of a plug-in's settings panel, to a loaded plug-in and asks it
 * for a filter, panel, serializer or deserializer. The plug-in list is fetched anew on every call
 * through plugins_. plugins_ is a function bound at construction to either loader type, capturing
 * it by reference. Every look-up that finds no match throws std::runtime_error, as does a plug-in
 * that makes nothing.
 */
#include "widgets/plugin_host/flt_creator.hpp"

#include <stdexcept>
#include <string>

#include "foundation/log.hpp"
#include "foundation/quoted.hpp"
#include "ui/widgets/widget_loader.hpp"
#include "widgets/plugin_host/flt_loader.hpp"
#include "widgets/plugin_host/hosted_plugin.hpp"
#include "widgets/plugin_host/video_filter.hpp"

namespace corvan::k5 {

namespace {
constexpr const char* not_available = "Pluing Flt not available ";

template <class T>
std::unique_ptr<T> checked(std::unique_ptr<T> made, std::string_view kind) {
  if (made) return made;
  log_error("Pluing Flt made nothing for {}", kind);
  throw std::runtime_error(not_available);
}

// The name of the plug-in's settings panel, which names the kind of filter it makes.
std::string kind_of(corvan::v_filter::FltPlugin& plugin) {
  if (auto* hosted = dynamic_cast<v_filter::HostedPlugin*>(&plugin)) return hosted->kind_name();
  auto panel = plugin.create_ui();
  return panel ? panel->name() : std::string();
}
}  // namespace

// The loader is captured by reference and queried on each call, so plug-ins reloaded after
// construction are seen.
FltCreator::FltCreator(v_filter::FltLoader& loader) : plugins_([&loader] { return loader.filter_plugins(); }) {}

FltCreator::FltCreator(IFilterPluginLoader& loader) : plugins_([&loader] { return loader.filter_plugins(); }) {}

corvan::v_filter::FltPlugin& FltCreator::find_by_ui_name(std::string_view kind) const {
  // A plug-in that made no panel has the empty kind; a file naming no kind
  // must not be served by it.
  if (!kind.empty()) {
    // The first plug-in in the loader's order whose kind matches is returned.
    for (corvan::v_filter::FltPlugin* plugin : plugins_()) {
      if (kind_of(*plugin) == kind) return *plugin;
    }
  }
  log_error("Pluing Flt not available {}", utils::quoted_excerpt(kind));
  throw std::runtime_error(not_available);
}

std::vector<std::unique_ptr<corvan::v_filter::IFilterExecUI>> FltCreator::create_filter_uis() {
  std::vector<std::unique_ptr<corvan::v_filter::IFilterExecUI>> panels;
  for (corvan::v_filter::FltPlugin* plugin : plugins_()) {
    if (auto panel = plugin->create_ui()) panels.push_back(std::move(panel));
  }
  return panels;
}

std::unique_ptr<TVideoFilter> FltCreator::create_filter(std::string_view kind) {
  log_info("Create Filter {}", kind);
  auto filter = checked(find_by_ui_name(kind).create_filter(), kind);
  // The filter is kept inside a TVideoFilter tagged with the requested kind.
  return std::make_unique<TVideoFilter>(kind, std::move(filter));
}

std::unique_ptr<corvan::v_filter::IFilterSerializer> FltCreator::create_serializer(std::string_view kind) {
  return checked(find_by_ui_name(kind).create_serializer(), kind);
}

std::unique_ptr<corvan::v_filter::IFilterDeserializer> FltCreator::create_deserializer(std::string_view kind) {
  return checked(find_by_ui_name(kind).create_deserializer(), kind);
}

}  // namespace corvan::k5
