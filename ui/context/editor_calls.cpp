// What the user interface asks of the editor back end, through the
// application service it was given.
#include "ui/context/editor_calls.hpp"

#include <stdexcept>

#include "ui/services/app_service.hpp"

namespace corvan::k5::editor_calls {

namespace {
IEditorBackend& backend_of(IAppService& service) {
  IEditorBackend* backend = service.app_backend();
  if (backend == nullptr) throw std::logic_error("No Editor Back End");
  return *backend;
}
}  // namespace

void load_workspace(IAppService& service, std::string_view path) { backend_of(service).load_workspace(path); }

void save_workspace(IAppService& service, std::string_view folder) { backend_of(service).save_workspace(folder); }

void close_button_triggered(IAppService& service) { backend_of(service).close_button_triggered(); }

IVideoFilterService& filter_parsers(IAppService& service) { return backend_of(service).filter_parsers(); }

}  // namespace corvan::k5::editor_calls
