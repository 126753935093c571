#pragma once
// The UI service: input boxes and notifications queued on the host context's
// pop-up queue, the screen-only view, and the widgets' workspace data.

#include "ui/context/ui_service.hpp"

namespace corvan::k5 {
class ImContextBase;
}

namespace corvan::k5::ui {

class UIService final : public IService {
 public:
  explicit UIService(ImContextBase* host) : host_(host) {}

  void show_input_box(const InputBoxInfo& info,
                      const std::function<void(const std::vector<std::string>&)>& callback) override;
  void enter_screen_only() override;
  void leave_screen_only() override;
  // A notification asking the same as one still queued (a second "Application
  // Close" question) is not queued again.
  void show_notification(const NotificationInfo& info, const std::function<void(bool)>& callback) override;
  void select_file(const FileSelectCreateInfo& info, const std::function<void(FileRetInfo&&)>& callback) override;
  void save_workspace_ui(const std::string& folder) override;
  void load_workspace_ui(const std::string& folder) override;

 private:
  ImContextBase* host_;
};

}  // namespace corvan::k5::ui
