#pragma once
// What the UI host loads at start-up: the filter plug-ins (handed the
// program's Dear ImGui context and allocators) and the widgets. The program
// chooses which, through the loader it hands the UI.

#include <imgui.h>

#include <memory>
#include <string_view>
#include <vector>

namespace corvan::v_filter {
class FltPlugin;
}

namespace corvan::k5::v_filter {
// The program's current Dear ImGui context and its allocator, as the plug-in
// loader hands them to every filter plug-in.
struct ImGuiHandOver {
  ImGuiContext* context = nullptr;
  ImGuiMemAllocFunc alloc_func = nullptr;
  ImGuiMemFreeFunc free_func = nullptr;
  void* user_data = nullptr;
};
}  // namespace corvan::k5::v_filter

namespace corvan::k5 {

class IAppService;
class LayoutManager;
class PopupContext;

// The filter plug-in loader as the UI host drives it.
class IFilterPluginLoader {
 public:
  virtual ~IFilterPluginLoader() = default;
  // Loads every plug-in of the folder and hands each the Dear ImGui state.
  virtual void load(const v_filter::ImGuiHandOver& imgui) = 0;
  // The loaded filter plug-ins, in load order; the loader keeps them.
  virtual std::vector<corvan::v_filter::FltPlugin*> filter_plugins() = 0;
};

class ImWidgetLoader {
 public:
  virtual ~ImWidgetLoader() = default;
  // The plug-in loader over `folder`; it loads nothing yet.
  virtual std::unique_ptr<IFilterPluginLoader> create_plugin_loader(std::string_view folder) = 0;
  // Creates and registers the widgets, once, after the plug-ins were loaded.
  virtual void load_widgets(const std::shared_ptr<IAppService>& app_service, LayoutManager& layout,
                            PopupContext& popups, IFilterPluginLoader& filters) = 0;
};

}  // namespace corvan::k5
