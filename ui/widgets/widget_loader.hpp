#pragma once
// What the UI host loads at start-up: the filter plug-ins (handed the
// program's Dear ImGui context and allocators) and the standard widgets.

#include <memory>
#include <string_view>
#include <vector>

namespace corvan::v_filter {
class FltPlugin;
}

namespace corvan::k5::v_filter {
// The program's Dear ImGui context and allocator, as the plug-in loader of the
// widgets area hands them to every filter plug-in.
struct ImGuiHandOver;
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

// The program's loader: "Screen Display", "Camera Move Widget" and "Video
// Player", the last given a filter creator over the plug-in loader.
class StdWidgetLoader : public ImWidgetLoader {
 public:
  std::unique_ptr<IFilterPluginLoader> create_plugin_loader(std::string_view folder) override;
  void load_widgets(const std::shared_ptr<IAppService>& app_service, LayoutManager& layout, PopupContext& popups,
                    IFilterPluginLoader& filters) override;
};

std::unique_ptr<ImWidgetLoader> create_widget_loader();

}  // namespace corvan::k5
