#include "ui/widgets/layout_manager.hpp"
#include "ui/widgets/widget_loader.hpp"
#include "widgets/flt_loader.hpp"

namespace corvan::k5 {

namespace {

// The widgets area's plug-in loader, as the UI host drives it.
class FltLoaderHost final : public IFilterPluginLoader {
 public:
  explicit FltLoaderHost(std::string_view folder) : loader_(folder) {}
  void load(const v_filter::ImGuiHandOver& imgui) override { loader_.load(imgui); }
  std::vector<corvan::v_filter::FltPlugin*> filter_plugins() override { return loader_.filter_plugins(); }

 private:
  v_filter::FltLoader loader_;
};

}  // namespace

std::unique_ptr<IFilterPluginLoader> StdWidgetLoader::create_plugin_loader(std::string_view folder) {
  return std::make_unique<FltLoaderHost>(folder);
}

// The standard widgets ("Screen Display", "Camera Move Widget" and "Video
// Player", the last one given a filter creator over the plug-in loader) come
// from the widgets area; until they are plugged in here the registry stays
// empty and the menus and pop-ups work on their own.
void StdWidgetLoader::load_widgets(const std::shared_ptr<IAppService>& app_service, LayoutManager& layout,
                                   PopupContext& popups, IFilterPluginLoader& filters) {
  (void)app_service;
  (void)layout;
  (void)popups;
  (void)filters;
}

std::unique_ptr<ImWidgetLoader> create_widget_loader() { return std::make_unique<StdWidgetLoader>(); }

}  // namespace corvan::k5
