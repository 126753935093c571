/*
 * Owns a PluginManager given a filter-plug-in predicate, and the HostedPlugin wrappers built from
 * its entries. load drops whatever was loaded before and loads the folder. It keeps the first
 * plug-in of each name, hands it the Dear ImGui context and allocators, and wraps it with an
 * origin that shares its library. filter_plugins returns the wrappers as raw pointers, which stay
 * valid until the next load or destruction.
 */
#include "widgets/plugin_host/flt_loader.hpp"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <set>

#include "foundation/log.hpp"
#include "widgets/plugin_host/hosted_plugin.hpp"

namespace corvan::k5::v_filter {

namespace {
// True for any plug-in whose type derives from FltPlugin.
bool is_filter_plugin(const IPlugin& plugin) {
  return dynamic_cast<const corvan::v_filter::FltPlugin*>(&plugin) != nullptr;
}
}  // namespace

FltLoader::FltLoader(std::string_view folder) : folder_(folder), manager_(is_filter_plugin) {}

// The manager, destroyed after the hosted plug-ins, unloads everything.
FltLoader::~FltLoader() { hosted_.clear(); }

void FltLoader::release() {
  // The wrappers are cleared first because they point at plug-ins the manager owns.
  hosted_.clear();
  manager_.unload_plugins();
  manager_.unload_all();
}

void FltLoader::load(const ImGuiHandOver& imgui) {
  std::error_code error;
  const bool exists = std::filesystem::exists(folder_, error);
  // A failed check throws, whereas a missing folder is only logged and the current plug-ins stay.
  if (error) throw std::filesystem::filesystem_error("exists", folder_, error);
  if (!exists) {
    log_info("Plugins Dir {} Does not exists", folder_);
    return;
  }
  // Earlier plug-ins are dropped only once the folder is known to exist.
  release();
  log_info("Load Video Filters from {}", folder_);
  manager_.load_folder(folder_);

  std::set<std::string> names;
  for (const PluginManager::Entry& entry : manager_.entries()) {
    auto* plugin = dynamic_cast<corvan::v_filter::FltPlugin*>(entry.plugin.get());
    if (plugin == nullptr) continue;
    std::string name = plugin->name();
    // If two libraries both offer a plug-in of the same name, the later one is logged and left out
    // of the hosted list.
    if (!names.insert(name).second) {
      plugin_logger()->warn("Plugin {} of {} ignored: a plugin of that name is loaded", name, entry.library->name());
      continue;
    }
    plugin->set_imgui_context(imgui.context);
    plugin->set_imgui_allocators(imgui.alloc_func, imgui.free_func, imgui.user_data);
    // The origin shares the entry's library pointer, so every object made later keeps that library
    // loaded.
    auto origin = std::make_shared<const PluginOrigin>(PluginOrigin{entry.library, std::move(name)});
    hosted_.push_back(std::make_unique<HostedPlugin>(std::move(origin), plugin));
  }
}

std::vector<corvan::v_filter::FltPlugin*> FltLoader::filter_plugins() {
  std::vector<corvan::v_filter::FltPlugin*> plugins;
  plugins.reserve(hosted_.size());
  for (const auto& plugin : hosted_) plugins.push_back(plugin.get());
  return plugins;
}

}  // namespace corvan::k5::v_filter
