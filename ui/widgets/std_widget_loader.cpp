#include "foundation/log.hpp"
#include "ui/widgets/layout_manager.hpp"
#include "ui/widgets/widget_loader.hpp"

// The standard widgets and the filter plug-in loader come from the widgets
// area. Until it provides them, the program starts without plug-ins and
// widgets: the menus and pop-ups work, and the widget registry stays empty.

namespace corvan::k5 {

namespace {

class NoFilterPlugins final : public IFilterPluginLoader {
 public:
  void load(const ImGuiHandOver&) override {}
  std::vector<v_filter::FltPlugin*> filter_plugins() override { return {}; }
};

}  // namespace

std::unique_ptr<IFilterPluginLoader> StdWidgetLoader::create_plugin_loader(std::string_view folder) {
  (void)folder;
  return std::make_unique<NoFilterPlugins>();
}

void StdWidgetLoader::load_widgets(const std::shared_ptr<IAppService>& app_service, LayoutManager& layout,
                                   PopupContext& popups, IFilterPluginLoader& filters) {
  (void)app_service;
  (void)layout;
  (void)popups;
  (void)filters;
}

std::unique_ptr<ImWidgetLoader> create_widget_loader() { return std::make_unique<StdWidgetLoader>(); }

}  // namespace corvan::k5
