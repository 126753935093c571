#include "ui/popups/popup.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "foundation/log.hpp"
#include "ui/popups/callback_guard.hpp"
#include "ui/popups/standard_popups.hpp"

namespace corvan::k5 {

IPopUp::IPopUp(std::string_view name, bool modal) : name_(name), modal_(modal), window_id_(name) {}

IPopUp::~IPopUp() = default;

bool IPopUp::draw() {
  if (open_request_) {
    ImGui::OpenPopup(window_id_.c_str());
    open_request_ = false;
  }
  if (modal_) {
    if (!ImGui::BeginPopupModal(window_id_.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      // Still open but collapsed, or closed by Dear ImGui because something
      // outside the queue opened a pop-up: the question must still reach the
      // user, so it is opened again.
      if (!ImGui::IsPopupOpen(window_id_.c_str())) open_request_ = true;
      return false;
    }
  } else if (!ImGui::BeginPopup(window_id_.c_str())) {
    closed_ = true;
    return false;
  }
  exec_code();
  ImGui::EndPopup();
  return true;
}

void IPopUp::close() {
  ImGui::CloseCurrentPopup();
  closed_ = true;
}

PopupContext::PopupContext(std::shared_ptr<IAppService> app_service) : app_service_(std::move(app_service)) {}

PopupContext::~PopupContext() = default;

void PopupContext::add_popup(std::unique_ptr<IPopUp> popup) {
  if (!popup) return;
  popup->app_service_ = app_service_;
  popup->open_request_ = true;
  std::lock_guard lock(mutex_);
  popup->window_id_ = popup->name_ + "##popup" + std::to_string(next_serial_++);
  incoming_.push_back(std::move(popup));
}

bool PopupContext::add_unique_notification(std::unique_ptr<NotificationBox> box) {
  if (!box) return false;
  const auto same = [&](const std::unique_ptr<IPopUp>& queued) {
    const auto* other = dynamic_cast<const NotificationBox*>(queued.get());
    return other != nullptr && !other->is_closed() && other->asks_the_same(box->info());
  };
  {
    std::lock_guard lock(mutex_);
    for (const auto& queued : incoming_)
      if (same(queued)) return false;
  }
  for (const auto& queued : queue_)
    if (same(queued)) return false;
  add_popup(std::move(box));
  return true;
}

void PopupContext::take_incoming() {
  std::lock_guard lock(mutex_);
  for (auto& popup : incoming_) queue_.push_back(std::move(popup));
  incoming_.clear();
}

void PopupContext::draw_popups() {
  take_incoming();
  // Only the first pop-up is open; when it closes, the next one is opened
  // and drawn in the same frame.
  while (!queue_.empty()) {
    IPopUp& front = *queue_.front();
    const bool ok = run_guarded(this, front.name(), [&] { front.draw(); });
    if (!ok && !front.closed_) {
      // A pop-up whose own code failed is closed, so that the report of the
      // failure queued behind it can be shown.
      const ImGuiID id = ImGui::GetID(front.window_id_.c_str());
      ImGuiContext& g = *ImGui::GetCurrentContext();
      for (int level = 0; level < g.OpenPopupStack.Size; ++level) {
        if (g.OpenPopupStack[level].PopupId == id) {
          ImGui::ClosePopupToLevel(level, true);
          break;
        }
      }
      front.closed_ = true;
    }
    if (!front.closed_) break;
    queue_.erase(queue_.begin());
    take_incoming();
  }
}

std::size_t PopupContext::size() const {
  std::lock_guard lock(mutex_);
  return queue_.size() + incoming_.size();
}

std::vector<std::string> PopupContext::names() const {
  std::vector<std::string> names;
  for (const auto& popup : queue_) names.push_back(popup->name());
  std::lock_guard lock(mutex_);
  for (const auto& popup : incoming_) names.push_back(popup->name());
  return names;
}

void PopupContext::report_error(std::string_view where, std::string_view message) {
  ui::NotificationInfo info;
  info.title = "Error";
  info.message = std::string(where) + ": " + std::string(message);
  info.confirm_label = "OK";
  if (add_unique_notification(std::make_unique<NotificationBox>(info, [](bool) {})))
    log_error("UI action failed in {}: {}", where, message);
}

}  // namespace corvan::k5
