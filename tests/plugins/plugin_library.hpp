#pragma once
// Loads a built filter plug-in the way the program does: the library, its
// export `create`, the factory, and the plug-in object as a FltPlugin.

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/dll_lib.hpp"
#include "plugins/contract/plugin.hpp"

namespace corvan::test {

// Where the build puts the plug-in libraries.
inline std::filesystem::path plugin_file(const char* library) {
  return std::filesystem::path(HALVERN_PLUGIN_DIR) / (std::string(library) + ".so");
}

class LoadedPlugin {
 public:
  explicit LoadedPlugin(const char* library) : library_(utils::dll::load_library(plugin_file(library))) {
    if (!library_) throw std::runtime_error(std::string("cannot load ") + library);
    void* entry = library_->get_symbol(v_filter::plugin_entry_name);
    if (entry == nullptr) throw std::runtime_error(std::string("no create in ") + library);
    const auto create = reinterpret_cast<v_filter::PluginEntry>(entry);
    plugin_ = v_filter::to_plugin_factory(create())();
  }
  // The plug-in object's code lives in the library: it goes first.
  ~LoadedPlugin() {
    plugin_.reset();
    library_.reset();
  }
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  k5::IPlugin* plugin() const { return plugin_.get(); }
  v_filter::FltPlugin* filter_plugin() const { return dynamic_cast<v_filter::FltPlugin*>(plugin_.get()); }

 private:
  std::unique_ptr<utils::dll::IDllLib> library_;
  std::unique_ptr<k5::IPlugin> plugin_;
};

}  // namespace corvan::test
