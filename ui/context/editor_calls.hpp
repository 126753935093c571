#pragma once
// What the user interface asks of the editor back end, reached through the
// application service: the one place where the UI calls it.

#include <string_view>

namespace corvan::k5 {

class IAppService;
class IVideoFilterService;

namespace editor_calls {

// Each throws std::logic_error "No Editor Back End" when the service has none.
void load_workspace(IAppService& service, std::string_view path);
void save_workspace(IAppService& service, std::string_view folder);
// The "Application Close" question.
void close_button_triggered(IAppService& service);
// The workspace's registry of the plug-ins' filter serializers.
IVideoFilterService& filter_parsers(IAppService& service);

}  // namespace editor_calls
}  // namespace corvan::k5
