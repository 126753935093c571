#pragma once
// Loads plug-in libraries from a folder and keeps each library together with
// the plug-in object its factory made.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/dll_lib.hpp"
#include "foundation/loggers.hpp"
#include "plugins/contract/plugin.hpp"

namespace corvan::k5 {

class PluginManager {
 public:
  struct Entry {
    // Shared, so that objects made by the plug-in can keep their code loaded
    // after the manager has let the library go.
    std::shared_ptr<utils::dll::IDllLib> library;
    std::unique_ptr<IPlugin> plugin;  // empty after unload_plugins
  };
  // Decides whether a plug-in object is of the kind this manager hosts; one
  // that is not is logged and its library freed again.
  using Acceptor = std::function<bool(const IPlugin&)>;

  PluginManager() = default;
  explicit PluginManager(Acceptor accept) : accept_(std::move(accept)) {}
  ~PluginManager();
  PluginManager(const PluginManager&) = delete;
  PluginManager& operator=(const PluginManager&) = delete;

  // The plug-in's name, or nothing for a file that yields no plug-in.
  std::optional<std::string> load_plugin(const std::filesystem::path& file);
  // Every plug-in file directly inside the folder; the names loaded, in order.
  std::vector<std::string> load_folder(const std::filesystem::path& folder);
  // The first plug-in of that name; throws std::invalid_argument when none.
  IPlugin* find_plugin(std::string_view name) const;
  std::vector<std::string> plugin_names() const;
  const std::vector<Entry>& entries() const { return entries_; }
  // Destroys the plug-in objects; the libraries stay.
  void unload_plugins();
  // Destroys every plug-in object, then lets its library go.
  void unload_all();

 private:
  Acceptor accept_;
  std::vector<Entry> entries_;
};

// Whether a path names a plug-in library: its extension is exactly ".so".
bool is_plugin_file(const std::filesystem::path& path);

// The "TBasePlugin" logger: the registered one, else one over `sinks` (a
// colour console logger when there are none), registered under that name.
LoggerPtr create_plugin_logger(SinkList sinks);
LoggerPtr plugin_logger();

}  // namespace corvan::k5
