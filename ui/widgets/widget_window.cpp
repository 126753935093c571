#include "ui/widgets/widget_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "ui/popups/callback_guard.hpp"
#include "ui/widgets/layout_manager.hpp"

namespace corvan::k5 {

namespace {
// Room for a field's label right of it, in font heights (about 16 characters).
constexpr float kLabelAllowance = 9.0f;
}  // namespace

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
    if (active_) {
      // Fields end a label's width before the right edge, rather than at
      // Dear ImGui's 65 % of the window, which leaves a narrow widget's
      // labels ("Selected Camera") cut off.
      ImGui::PushItemWidth(-ImGui::GetFontSize() * kLabelAllowance);
      draw_contents();
      ImGui::PopItemWidth();
    }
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
  // Each widget places itself on first use, in shares of the main window's
  // work area; a fixed rectangle here would override that.
  widgets_.push_back(widget);
}

std::shared_ptr<IWidgetWindow> LayoutManager::find_widget(std::string_view name) const {
  for (const auto& widget : widgets_)
    if (widget && widget->name() == name) return widget;
  return nullptr;
}

void LayoutManager::keep_widgets_inside() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 area_min = viewport->WorkPos;
  const ImVec2 area_size = viewport->WorkSize;
  if (area_size.x < 1.0f || area_size.y < 1.0f) return;
  // Only when the area changed (a resize, full screen left, the menu bar
  // shown in the second frame, after a saved layout placed the windows): a
  // user may still drag a widget partly out of the window.
  if (area_min.x == fitted_min_.x && area_min.y == fitted_min_.y && area_size.x == fitted_size_.x &&
      area_size.y == fitted_size_.y)
    return;
  fitted_min_ = area_min;
  fitted_size_ = area_size;
  for (const auto& widget : widgets_) {
    if (!widget) continue;
    ImGuiWindow* window = ImGui::FindWindowByName(widget->name().c_str());
    if (window == nullptr) continue;
    const ImVec2 size(std::min(window->SizeFull.x, area_size.x), std::min(window->SizeFull.y, area_size.y));
    const ImVec2 position(std::clamp(window->Pos.x, area_min.x, area_min.x + area_size.x - size.x),
                          std::clamp(window->Pos.y, area_min.y, area_min.y + area_size.y - size.y));
    if (size.x != window->SizeFull.x || size.y != window->SizeFull.y) ImGui::SetWindowSize(window, size);
    if (position.x != window->Pos.x || position.y != window->Pos.y) ImGui::SetWindowPos(window, position);
  }
}

void LayoutManager::draw_widgets() {
  keep_widgets_inside();
  for (std::size_t i = 0; i < widgets_.size(); ++i) {
    IWidgetWindow* widget = widgets_[i].get();
    if (widget == nullptr) continue;
    run_guarded(error_queue_, widget->name(), [widget] { widget->draw(); });
  }
}

}  // namespace corvan::k5
