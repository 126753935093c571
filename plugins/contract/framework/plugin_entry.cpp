// The one symbol a plug-in library exports. Everything else in the library is
// hidden, so two plug-ins with classes of the same name never meet.

#include "plugins/contract/framework/plugin_entry.hpp"

extern "C" __attribute__((visibility("default"))) const void* create() {
  static_assert(std::is_same_v<decltype(&corvan::v_filter::create_plugin), corvan::v_filter::PluginFactory>);
  return reinterpret_cast<const void*>(&corvan::v_filter::create_plugin);
}
