/*
 * Loads plug-in libraries and keeps each one beside the object its factory made. load_plugin
 * checks the extension, opens the library, calls its entry symbol for a factory address, and runs
 * that factory through make_plugin. It then gets the name through name_of and asks the optional
 * acceptor; only a plug-in that passes every step is stored in entries_. load_folder runs
 * load_plugin for each matching file directly inside a folder. Failed checks while loading a file
 * are logged to the shared plug-in logger and yield nothing, while a failed folder check and a
 * missing name in find_plugin throw.
 */
#include "widgets/plugin_host/plugin_manager.hpp"

#include <spdlog/spdlog.h>

#include <exception>
#include <stdexcept>

#include "foundation/quoted.hpp"

namespace corvan::k5 {

namespace {
constexpr const char* logger_name = "TBasePlugin";

// The factory's object, or null when the factory failed; the failure is logged.
std::unique_ptr<IPlugin> make_plugin(const std::filesystem::path& file, const void* factory_address) {
  // A null factory address is logged and is never cast or called.
  if (factory_address == nullptr) {
    plugin_logger()->error("Plugin {} has no factory", file.string());
    return nullptr;
  }
  // Both std exceptions and any other thrown value are caught, so a failing factory cannot unwind
  // through the manager; an empty pointer from the factory is logged and passed on as failure.
  try {
    auto plugin = v_filter::to_plugin_factory(factory_address)();
    if (!plugin) plugin_logger()->error("Plugin factory of {} made no plugin", file.string());
    return plugin;
  } catch (const std::exception& error) {
    plugin_logger()->error("Plugin factory of {} failed: {}", file.string(), error.what());
  } catch (...) {
    plugin_logger()->error("Plugin factory of {} failed", file.string());
  }
  return nullptr;
}

std::optional<std::string> name_of(const std::filesystem::path& file, const IPlugin& plugin) {
  // name() runs plug-in code, so its exceptions are caught here and turn into nothing.
  try {
    return plugin.name();
  } catch (const std::exception& error) {
    plugin_logger()->error("Plugin {} has no name: {}", file.string(), error.what());
  } catch (...) {
    plugin_logger()->error("Plugin {} has no name", file.string());
  }
  return std::nullopt;
}
}  // namespace

bool is_plugin_file(const std::filesystem::path& path) { return path.extension().native() == ".so"; }

LoggerPtr create_plugin_logger(SinkList sinks) { return logging::setup_named(logger_name, sinks, true); }

// Reuses the logger registered under logger_name; only when none is registered is one made, with
// no sinks.
LoggerPtr plugin_logger() {
  if (auto existing = spdlog::get(logger_name)) return existing;
  return create_plugin_logger({});
}

// Tears down through unload_all, so each plug-in object is destroyed while its library is still
// held.
PluginManager::~PluginManager() { unload_all(); }

std::optional<std::string> PluginManager::load_plugin(const std::filesystem::path& file) {
  if (!is_plugin_file(file)) {
    plugin_logger()->info("No DLL {}", file.string());
    return std::nullopt;
  }
  // A null library ends the load with no log line from this function.
  std::shared_ptr<utils::dll::IDllLib> library = utils::dll::load_library(file);
  if (!library) return std::nullopt;

  void* entry = library->get_symbol(v_filter::plugin_entry_name);
  if (entry == nullptr) {
    plugin_logger()->error("Plugin {} exports no {}", file.string(), v_filter::plugin_entry_name);
    return std::nullopt;
  }
  const void* factory_address = nullptr;
  try {
    // The entry symbol is cast to the entry function type and called; anything it throws aborts
    // this file's load.
    factory_address = reinterpret_cast<v_filter::PluginEntry>(entry)();
  } catch (...) {
    plugin_logger()->error("Plugin {} failed in {}", file.string(), v_filter::plugin_entry_name);
    return std::nullopt;
  }
  // Anything made by the library goes before the library itself.
  std::unique_ptr<IPlugin> plugin = make_plugin(file, factory_address);
  if (!plugin) return std::nullopt;
  std::optional<std::string> name = name_of(file, *plugin);
  if (!name) return std::nullopt;
  // An empty acceptor lets every plug-in through.
  if (accept_ && !accept_(*plugin)) {
    plugin_logger()->error("Plugin {} in {} is not a video filter plugin", *name, file.string());
    return std::nullopt;
  }

  plugin_logger()->info("Added Dll {}", file.string());
  plugin_logger()->info("Added Plugin {}", *name);
  // The library's shared pointer moves into the entry, so from here the entry keeps the code
  // loaded.
  entries_.push_back({std::move(library), std::move(plugin)});
  return name;
}

std::vector<std::string> PluginManager::load_folder(const std::filesystem::path& folder) {
  std::error_code error;
  const bool exists = std::filesystem::exists(folder, error);
  // A failed existence check throws, unlike a missing folder, which only logs and returns an empty
  // list.
  if (error) throw std::filesystem::filesystem_error("exists", folder, error);
  if (!exists) {
    plugin_logger()->info("No Dir {}", folder.string());
    return {};
  }
  std::vector<std::string> names;
  // Only the folder's own entries are visited, in directory_iterator order, which the standard
  // leaves unspecified; files that load nothing are left out of the names.
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    if (!is_plugin_file(item.path())) continue;
    if (auto name = load_plugin(item.path())) names.push_back(std::move(*name));
  }
  return names;
}

IPlugin* PluginManager::find_plugin(std::string_view name) const {
  for (const Entry& entry : entries_) {
    // Entries emptied by unload_plugins are skipped; with duplicate names the earliest loaded
    // entry wins.
    if (entry.plugin && entry.plugin->name() == name) return entry.plugin.get();
  }
  plugin_logger()->error("Plugin {} not found", utils::quoted_excerpt(name));
  throw std::invalid_argument("Plugin " + utils::quoted_excerpt(name) + " not found");
}

std::vector<std::string> PluginManager::plugin_names() const {
  std::vector<std::string> names;
  for (const Entry& entry : entries_) {
    // Emptied entries are skipped, so after unload_plugins the list is empty.
    if (entry.plugin) names.push_back(entry.plugin->name());
  }
  return names;
}

// The library handles stay in entries_, so entries() still lists them and unload_all frees them
// later.
void PluginManager::unload_plugins() {
  for (Entry& entry : entries_) {
    if (!entry.plugin) continue;
    plugin_logger()->info("Unload Plugin {}", entry.plugin->name());
    entry.plugin.reset();
  }
}

void PluginManager::unload_all() {
  plugin_logger()->info("Unload all Dlls");
  // Within each entry the plug-in is reset before its library handle, so the object's destructor
  // runs while its code is still loaded; a library outlives this only if another shared owner
  // holds it.
  for (Entry& entry : entries_) {
    entry.plugin.reset();
    entry.library.reset();
  }
  entries_.clear();
}

}  // namespace corvan::k5
