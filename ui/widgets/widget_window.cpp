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

namespace {

// The window settings writer of Dear ImGui, which the layout manager wraps.
using WriteAllFn = void (*)(ImGuiContext*, ImGuiSettingsHandler*, ImGuiTextBuffer*);
WriteAllFn library_window_writer = nullptr;

ImGuiSettingsHandler* window_settings_handler(ImGuiContext* context) {
  const ImGuiID window_type = ImHashStr("Window");
  for (ImGuiSettingsHandler& handler : context->SettingsHandlers)
    if (handler.TypeHash == window_type) return &handler;
  return nullptr;
}

bool holds(const ImVec2& min, const ImVec2& size, const ImVec2& inner_min, const ImVec2& inner_size) {
  return inner_min.x >= min.x && inner_min.y >= min.y && inner_min.x + inner_size.x <= min.x + size.x &&
         inner_min.y + inner_size.y <= min.y + size.y;
}

}  // namespace

LayoutManager::~LayoutManager() { unhook_layout_file(); }

void LayoutManager::add_widget(const std::shared_ptr<IWidgetWindow>& widget) {
  // Each widget places itself on first use, in shares of the main window's
  // work area; a fixed rectangle here would override that.
  widgets_.push_back(widget);
  placements_.emplace_back();
}

std::shared_ptr<IWidgetWindow> LayoutManager::find_widget(std::string_view name) const {
  for (const auto& widget : widgets_)
    if (widget && widget->name() == name) return widget;
  return nullptr;
}

std::optional<LayoutManager::Rect> LayoutManager::work_area() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  if (viewport->WorkSize.x < 1.0f || viewport->WorkSize.y < 1.0f) return std::nullopt;
  return Rect{viewport->WorkPos, viewport->WorkSize};
}

void LayoutManager::adopt_changes(const std::optional<Rect>& area) {
  for (std::size_t i = 0; i < widgets_.size(); ++i) {
    if (!widgets_[i]) continue;
    ImGuiWindow* window = ImGui::FindWindowByName(widgets_[i]->name().c_str());
    if (window == nullptr) continue;
    Placement& placement = placements_[i];
    const Rect now{window->Pos, window->SizeFull};
    if (!placement.seen) {
      placement.seen = true;
      placement.user = now;
      // A window placed by the layout file may already have been pulled
      // into a smaller display: the file holds the user's place.
      if (const ImGuiWindowSettings* saved = ImGui::FindWindowSettings(window->ID)) {
        placement.user.min = ImVec2(saved->Pos.x, saved->Pos.y);
        if (saved->Size.x > 0 && saved->Size.y > 0) placement.user.size = ImVec2(saved->Size.x, saved->Size.y);
      }
    } else if (now != placement.shown) {
      // The user dragged or resized it, or it was set or loaded: the user's own place.
      placement.user = now;
      placement.made_in = area;
    }
    placement.shown = now;
  }
}

void LayoutManager::show_inside(const Rect& area) {
  const ImVec2 min_size = ImGui::GetStyle().WindowMinSize;
  for (std::size_t i = 0; i < widgets_.size(); ++i) {
    Placement& placement = placements_[i];
    if (!widgets_[i] || !placement.seen || placement.fitted_to == area) continue;
    ImGuiWindow* window = ImGui::FindWindowByName(widgets_[i]->name().c_str());
    if (window == nullptr) continue;
    placement.fitted_to = area;
    const Rect& user = placement.user;
    Rect shown = user;
    // A layout made in an area this one holds is shown as it was made, even
    // where the user left a widget partly outside.
    const bool as_made =
        holds(area.min, area.size, user.min, user.size) ||
        (placement.made_in && holds(area.min, area.size, placement.made_in->min, placement.made_in->size));
    if (!as_made) {
      shown.size = ImVec2(std::max(std::min(user.size.x, area.size.x), min_size.x),
                          std::max(std::min(user.size.y, area.size.y), min_size.y));
      shown.min =
          ImVec2(std::clamp(user.min.x, area.min.x, std::max(area.min.x, area.min.x + area.size.x - shown.size.x)),
                 std::clamp(user.min.y, area.min.y, std::max(area.min.y, area.min.y + area.size.y - shown.size.y)));
    }
    if (shown.size.x != window->SizeFull.x || shown.size.y != window->SizeFull.y)
      ImGui::SetWindowSize(window, shown.size);
    if (shown.min.x != window->Pos.x || shown.min.y != window->Pos.y) ImGui::SetWindowPos(window, shown.min);
    // Dear ImGui keeps whole pixels: what it holds is what was shown.
    placement.shown = Rect{window->Pos, window->SizeFull};
  }
}

void LayoutManager::draw_widgets() {
  if (ImGui::GetCurrentContext() != hooked_context_) hook_layout_file();
  const std::optional<Rect> area = work_area();
  // Changes made between frames (a drag, a rectangle set, a layout loaded)
  // before the area is applied; those made while the widgets draw (a resize,
  // a first-use placement) after.
  adopt_changes(area);
  if (area) show_inside(*area);
  for (std::size_t i = 0; i < widgets_.size(); ++i) {
    IWidgetWindow* widget = widgets_[i].get();
    if (widget == nullptr) continue;
    run_guarded(error_queue_, widget->name(), [widget] { widget->draw(); });
  }
  adopt_changes(area);
}

void LayoutManager::write_layout(ImGuiContext* context, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out) {
  // Dear ImGui writes each window's place as it is now: the user's places
  // stand in for the shown ones while it writes.
  auto* self = static_cast<LayoutManager*>(handler->UserData);
  ImGuiContext* current = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context);
  // Visits the window of each widget seen so far, with the widget's placement.
  const auto for_each_placed = [self](const auto& visit) {
    if (self == nullptr) return;
    for (std::size_t i = 0; i < self->widgets_.size(); ++i) {
      Placement& placement = self->placements_[i];
      if (!self->widgets_[i] || !placement.seen) continue;
      if (ImGuiWindow* window = ImGui::FindWindowByName(self->widgets_[i]->name().c_str())) visit(*window, placement);
    }
  };
  for_each_placed([](ImGuiWindow& window, Placement& placement) {
    placement.swapped = Rect{window.Pos, window.SizeFull};
    window.Pos = placement.user.min;
    window.SizeFull = placement.user.size;
  });
  library_window_writer(context, handler, out);
  for_each_placed([](ImGuiWindow& window, Placement& placement) {
    window.Pos = placement.swapped.min;
    window.SizeFull = placement.swapped.size;
  });
  ImGui::SetCurrentContext(current);
}

void LayoutManager::context_ends(ImGuiContext*, ImGuiContextHook* hook) {
  // The context saved its layout file just before: nothing is left to restore.
  auto* self = static_cast<LayoutManager*>(hook->UserData);
  self->hooked_context_ = nullptr;
  self->end_hook_ = 0;
}

void LayoutManager::hook_layout_file() {
  unhook_layout_file();
  ImGuiContext* context = ImGui::GetCurrentContext();
  ImGuiSettingsHandler* handler = window_settings_handler(context);
  if (handler == nullptr) return;
  if (handler->WriteAllFn != &write_layout) {
    library_window_writer = handler->WriteAllFn;
    handler->WriteAllFn = &write_layout;
  }
  handler->UserData = this;
  ImGuiContextHook end;
  end.Type = ImGuiContextHookType_Shutdown;
  end.Callback = &context_ends;
  end.UserData = this;
  end_hook_ = ImGui::AddContextHook(context, &end);
  hooked_context_ = context;
}

void LayoutManager::put_user_places() {
  for (std::size_t i = 0; i < widgets_.size(); ++i) {
    if (!widgets_[i] || !placements_[i].seen) continue;
    ImGuiWindow* window = ImGui::FindWindowByName(widgets_[i]->name().c_str());
    if (window == nullptr) continue;
    window->Pos = placements_[i].user.min;
    window->SizeFull = placements_[i].user.size;
  }
}

void LayoutManager::unhook_layout_file() {
  ImGuiContext* context = hooked_context_;
  if (context == nullptr) return;
  hooked_context_ = nullptr;
  ImGuiContext* current = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context);
  ImGui::RemoveContextHook(context, end_hook_);
  end_hook_ = 0;
  ImGuiSettingsHandler* handler = window_settings_handler(context);
  if (handler != nullptr && handler->UserData == this) {
    // The context outlives the widgets and writes its layout file when it
    // ends: from here on the windows hold the user's places.
    put_user_places();
    handler->WriteAllFn = library_window_writer;
    handler->UserData = nullptr;
  }
  ImGui::SetCurrentContext(current);
}

}  // namespace corvan::k5
