/*
 * Implements the UI service by forwarding to the host context. Input boxes and notifications are
 * queued on the host's pop-up queue, the screen-only calls go straight to the host, and workspace
 * saving and loading visit each application widget in registration order with the same folder.
 * select_file only logs an error.
 */
#include "ui/context/ui_service_impl.hpp"

#include <filesystem>

#include "foundation/log.hpp"
#include "ui/context/im_context_base.hpp"
#include "ui/popups/standard_popups.hpp"

namespace corvan::k5::ui {

void UIService::show_input_box(const InputBoxInfo& info,
                               const std::function<void(const std::vector<std::string>&)>& callback) {
  host_->popups().add_popup(std::make_unique<InputBoxPopUp>(info, callback));
}

void UIService::enter_screen_only() { host_->enter_screen_only(); }

void UIService::leave_screen_only() { host_->leave_screen_only(); }

void UIService::show_notification(const NotificationInfo& info, const std::function<void(bool)>& callback) {
  // When an equal notification is already queued, the new box is not added and the rejection is
  // only logged.
  if (!host_->popups().add_unique_notification(std::make_unique<NotificationBox>(info, callback)))
    log_debug("Notification {} already open", info.title);
}

void UIService::select_file(const FileSelectCreateInfo&, const std::function<void(FileRetInfo&&)>&) {
  log_error("UIService Impl Not Currently Handling Select File");
}

namespace {

// Every registered widget that is an application widget, in registration order.
template <class Hook>
void for_each_application_widget(ImContextBase& host, Hook hook) {
  for (const auto& widget : host.layout().widgets()) {
    // Widgets that are not WidgetInterface are skipped, so they take no part in workspace saving
    // or loading.
    if (auto* application_widget = dynamic_cast<WidgetInterface*>(widget.get())) hook(*application_widget);
  }
}

}  // namespace

void UIService::save_workspace_ui(const std::string& folder) {
  log_info("Saving Workspace for UI {}", folder);
  const std::filesystem::path path(folder);
  for_each_application_widget(*host_, [&](WidgetInterface& widget) { widget.save_to_workspace(path); });
}

void UIService::load_workspace_ui(const std::string& folder) {
  log_info("Loading Workspace for UI {}", folder);
  const std::filesystem::path path(folder);
  for_each_application_widget(*host_, [&](WidgetInterface& widget) { widget.load_from_workspace(path); });
}

}  // namespace corvan::k5::ui
