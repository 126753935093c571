/*
 * Assembles the editor's user interface. editor_ui_info fills a UIContextInfo with the pipe, the
 * input handler, an application service and a factory for StdWidgetLoader. The loader that this
 * factory makes builds the plug-in loader for a folder. It then adds three widgets to the layout,
 * and every widget shares the same popup context and application service.
 */
#include "app/std_widget_loader.hpp"

#include "app/app_service_impl.hpp"
#include "ui/context/input_handler.hpp"
#include "ui/widgets/layout_manager.hpp"
#include "widgets/camera_move/camera_move_widget.hpp"
#include "widgets/plugin_host/flt_creator.hpp"
#include "widgets/plugin_host/flt_loader.hpp"
#include "widgets/screen_display/screen_display.hpp"
#include "widgets/video_player/video_player_ui.hpp"

namespace corvan::k5 {

namespace {

// The widgets area's plug-in loader, as the UI host drives it.
class FltLoaderHost final : public IFilterPluginLoader {
 public:
  // Adapts v_filter::FltLoader to the IFilterPluginLoader interface by forwarding both calls to it
  // unchanged.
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

namespace {
template <class Widget>
std::shared_ptr<Widget> add_widget(std::string_view name, const std::shared_ptr<IAppService>& app_service,
                                   LayoutManager& layout, PopupContext& popups) {
  // Each widget keeps a raw pointer to `popups`, so the popup context must outlive the widgets.
  // The layout shares ownership, and the returned pointer lets the caller finish setting the
  // widget up.
  auto widget = std::make_shared<Widget>(name);
  widget->popups = &popups;
  widget->app_service = app_service;
  layout.add_widget(widget);
  return widget;
}
}  // namespace

// "Screen Display", "Camera Move Widget" and "Video Player", the last one
// given a filter creator over the plug-in loader.
void StdWidgetLoader::load_widgets(const std::shared_ptr<IAppService>& app_service, LayoutManager& layout,
                                   PopupContext& popups, IFilterPluginLoader& filters) {
  add_widget<ScreenDisplay>("Screen Display", app_service, layout, popups);
  add_widget<CameraMove2Widget>("Camera Move Widget", app_service, layout, popups);
  auto video = add_widget<VideoPlayerUI>("Video Player", app_service, layout, popups);
  // Only the video player gets a filter creator. It is built over the same plug-in loader that the
  // host passed in.
  video->set_filter_creator(std::make_shared<FltCreator>(filters));
}

UIContextInfo editor_ui_info(backend::TransformPipe* pipe, AppBackend& backend,
                             std::shared_ptr<ui_context::InputHandler> input_handler) {
  UIContextInfo info;
  info.pipe = pipe;
  info.input_handler = input_handler;
  // Without an input handler, the info carries no application service and no host_made hook; only
  // the pipe, the handler and the widget loader are set.
  if (input_handler) {
    // The back-end accessor captures `backend` by reference. The full-screen accessors capture the
    // handler's shared pointer, which keeps the handler alive for as long as the service lives.
    auto service = std::make_shared<AppServiceImpl>(AppServiceImpl::ContextAccess{
        [&backend] { return &backend; }, [input_handler] { return input_handler->is_full_screen(); },
        [input_handler](bool on) { input_handler->set_full_screen(on); }});
    info.app_service = service;
    // Once the UI host exists, it is handed to the service as the service's UI root. The lambda
    // holds the service by shared pointer.
    info.host_made = [service](const std::weak_ptr<ImContextBase>& host) { service->set_ui_root(host); };
  }
  info.widget_loader = [] { return std::make_unique<StdWidgetLoader>(); };
  return info;
}

}  // namespace corvan::k5
