/*
 * Collects the fields of a file-dialog request through chained setters, then open_file_explorer
 * passes them to the application service's select_file together with a wrapper around the stored
 * callback. The builder itself is done once the request is handed over.
 */
#include "ui/popups/file_select_builder.hpp"

#include <stdexcept>

#include "ui/services/app_service.hpp"

namespace corvan::k5::ui::_convert {

// Starts at file type 1, so a request works even when set_file_type is never called.
FileSelectBuilder::FileSelectBuilder(IAppService* service) : service_(service) { info_.file_type = 1; }

FileSelectBuilder& FileSelectBuilder::set_title(std::string_view title) {
  info_.title = title;
  return *this;
}

FileSelectBuilder& FileSelectBuilder::set_select_file(bool select_file) {
  info_.pick_file = select_file;
  return *this;
}

FileSelectBuilder& FileSelectBuilder::set_default_path(std::string_view path) {
  info_.default_path = std::string(path);
  return *this;
}

FileSelectBuilder& FileSelectBuilder::set_extensions(std::vector<std::string> extensions) {
  info_.extensions = std::move(extensions);
  return *this;
}

FileSelectBuilder& FileSelectBuilder::set_file_type(int file_type) {
  info_.file_type = file_type;
  return *this;
}

FileSelectBuilder& FileSelectBuilder::set_callback(std::function<void(const std::string&)> on_selected) {
  on_selected_ = std::move(on_selected);
  return *this;
}

void FileSelectBuilder::open_file_explorer() {
  // Captures a copy of the callback, so the builder may be destroyed before the dialog answers. A
  // zero status never calls it, and neither does an empty callback.
  service_of(service_).select_file(info_, [on_selected = on_selected_](FileRetInfo&& result) {
    if (result.status != 0 && on_selected) on_selected(result.path);
  });
}

}  // namespace corvan::k5::ui::_convert
