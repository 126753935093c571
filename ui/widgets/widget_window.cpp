#include "ui/widgets/widget_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "ui/popups/callback_guard.hpp"
#include "ui/widgets/layout_manager.hpp"

namespace corvan::k5 {

IWidgetWindow::IWidgetWindow(std::string_view name) : name_(name) {}

IWidgetWindow::~IWidgetWindow() = default;

void IWidgetWindow::draw() {
  if (active_) update();
  if (!visible_) return;
  ImGuiWindowFlags flags = 0;
  if (!active_) flags |= ImGuiWindowFlags_NoBringToFrontOnFocus;
  if (!title_bar_) flags |= ImGuiWindowFlags_NoTitleBar;
  if (first_position_) {
    const auto& first = *first_position_;
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(first.x), static_cast<float>(first.y)), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(first.size.width), static_cast<float>(first.size.height)),
                             ImGuiCond_FirstUseEver);
  }
  if (pending_rect_) {
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(pending_rect_->x), static_cast<float>(pending_rect_->y)));
    ImGui::SetNextWindowSize(
        ImVec2(static_cast<float>(pending_rect_->size.width), static_cast<float>(pending_rect_->size.height)));
    pending_rect_.reset();
  }
  if (ImGui::Begin(name_.c_str(), nullptr, flags)) {
    const ImVec2 position = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    // Negative coordinates are clamped before the unsigned conversion.
    x_ = static_cast<std::uint32_t>(std::max(position.x, 0.0f));
    y_ = static_cast<std::uint32_t>(std::max(position.y, 0.0f));
    size_ = utils::ImgSize{static_cast<std::uint64_t>(std::max(size.x, 0.0f)),
                           static_cast<std::uint64_t>(std::max(size.y, 0.0f))};
    if (active_) draw_contents();
  }
  ImGui::End();
}

void IWidgetWindow::set_window_rect(const WidgetRect& rect) {
  x_ = rect.x;
  y_ = rect.y;
  size_ = rect.size;
  if (ImGui::FindWindowByName(name_.c_str()) == nullptr) {
    pending_rect_ = rect;
    return;
  }
  ImGui::SetWindowPos(name_.c_str(), ImVec2(static_cast<float>(rect.x), static_cast<float>(rect.y)), ImGuiCond_Always);
  ImGui::SetWindowSize(name_.c_str(), ImVec2(static_cast<float>(rect.size.width), static_cast<float>(rect.size.height)),
                       ImGuiCond_Always);
}

void LayoutManager::add_widget(const std::shared_ptr<IWidgetWindow>& widget) {
  // Side by side below the menu bar of the 800 x 600 window, in registration order.
  constexpr std::uint32_t kLeft = 5, kTop = 30, kStep = 265;
  if (widget)
    widget->set_first_rect(WidgetRect{kLeft + kStep * static_cast<std::uint32_t>(widgets_.size()), kTop, {260, 565}});
  widgets_.push_back(widget);
}

std::shared_ptr<IWidgetWindow> LayoutManager::find_widget(std::string_view name) const {
  for (const auto& widget : widgets_)
    if (widget && widget->name() == name) return widget;
  return nullptr;
}

void LayoutManager::draw_widgets() {
  for (std::size_t i = 0; i < widgets_.size(); ++i) {
    IWidgetWindow* widget = widgets_[i].get();
    if (widget == nullptr) continue;
    run_guarded(error_queue_, widget->name(), [widget] { widget->draw(); });
  }
}

}  // namespace corvan::k5
