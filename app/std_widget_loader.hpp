#pragma once
// What the editor's user interface is made of: the application service over
// the editor back end, the filter plug-in loader and the standard widgets.

#include <memory>
#include <string_view>

#include "ui/context/ui_context.hpp"
#include "ui/widgets/widget_loader.hpp"

namespace corvan::k5 {

class AppBackend;

// The program's loader: "Screen Display", "Camera Move Widget" and "Video
// Player", the last given a filter creator over the plug-in loader.
class StdWidgetLoader final : public ImWidgetLoader {
 public:
  std::unique_ptr<IFilterPluginLoader> create_plugin_loader(std::string_view folder) override;
  void load_widgets(const std::shared_ptr<IAppService>& app_service, LayoutManager& layout, PopupContext& popups,
                    IFilterPluginLoader& filters) override;
};

// The UI context's parts for the editor: an application service that reads
// `backend` (which must outlive the UI) and the input handler, and the
// standard widgets.
UIContextInfo editor_ui_info(backend::TransformPipe* pipe, AppBackend& backend,
                             std::shared_ptr<ui_context::InputHandler> input_handler);

}  // namespace corvan::k5
