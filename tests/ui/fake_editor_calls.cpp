// The UI's editor calls, answered by the test's log instead of an editor back
// end. Defining all of them here keeps the library's own definitions (and the
// editor back end they call) out of the test programs.

#include "fake_app_service.hpp"
#include "ui/context/editor_calls.hpp"

namespace corvan {

test::EditorCallLog& test::editor_call_log() {
  static EditorCallLog log;
  return log;
}

namespace k5::editor_calls {

void load_workspace(IAppService&, std::string_view path) { test::editor_call_log().loaded.emplace_back(path); }
void save_workspace(IAppService&, std::string_view folder) { test::editor_call_log().saved.emplace_back(folder); }
void close_button_triggered(IAppService&) { ++test::editor_call_log().close_questions; }
IVideoFilterService& filter_parsers(IAppService&) { return test::editor_call_log().registry; }

}  // namespace k5::editor_calls
}  // namespace corvan
