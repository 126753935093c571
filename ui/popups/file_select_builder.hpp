#pragma once
// Fills the request of the system file dialog and opens it through the
// application service; the chosen path reaches the callback on the dialog's
// watcher thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/services/file_select.hpp"

namespace corvan::k5 {
class IAppService;
}

namespace corvan::k5::ui::_convert {

class FileSelectBuilder {
 public:
  explicit FileSelectBuilder(IAppService* service);

  FileSelectBuilder& set_title(std::string_view title);
  FileSelectBuilder& set_select_file(bool select_file);
  FileSelectBuilder& set_default_path(std::string_view path);
  FileSelectBuilder& set_extensions(std::vector<std::string> extensions);
  FileSelectBuilder& set_file_type(int file_type);
  FileSelectBuilder& set_callback(std::function<void(const std::string&)> on_selected);

  // Opens the dialog and returns at once; the builder may go right after.
  void open_file_explorer();

  const FileSelectCreateInfo& info() const { return info_; }

 private:
  IAppService* service_;
  FileSelectCreateInfo info_;
  std::function<void(const std::string&)> on_selected_;
};

}  // namespace corvan::k5::ui::_convert
