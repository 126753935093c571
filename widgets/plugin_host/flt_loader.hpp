#pragma once
// The program's video-filter plug-ins: loaded from one folder during UI
// start-up, handed the program's Dear ImGui state, and listed for the filter
// creator. Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/contract/plugin.hpp"
#include "ui/widgets/widget_loader.hpp"
#include "widgets/plugin_host/plugin_manager.hpp"

namespace corvan::k5::v_filter {

class HostedPlugin;

class FltLoader {
 public:
  explicit FltLoader(std::string_view folder);
  // Unloads every plug-in. A library stays loaded until the last filter,
  // panel or serializer made from it is gone.
  ~FltLoader();
  FltLoader(const FltLoader&) = delete;
  FltLoader& operator=(const FltLoader&) = delete;

  // Loads every ".so" of the folder (again, when called twice) and hands each
  // filter plug-in the Dear ImGui state.
  void load(const ImGuiHandOver& imgui);
  // The filter plug-ins in load order, one per name. What they make keeps
  // their library loaded.
  std::vector<corvan::v_filter::FltPlugin*> filter_plugins();

 private:
  void release();

  std::string folder_;
  PluginManager manager_;
  std::vector<std::unique_ptr<HostedPlugin>> hosted_;
};

}  // namespace corvan::k5::v_filter
