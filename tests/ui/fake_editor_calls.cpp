// The log of what the UI asked of the editor back end, one for the test program.

#include "fake_app_service.hpp"

namespace corvan {

test::EditorCallLog& test::editor_call_log() {
  static EditorCallLog log;
  return log;
}

}  // namespace corvan
