#pragma once
// The widget registry: the widgets in registration order, drawn every frame.

#include <imgui.h>

#include <memory>
#include <string_view>
#include <vector>

#include "ui/widgets/widget_window.hpp"

namespace corvan::k5 {

class LayoutManager {
 public:
  void add_widget(const std::shared_ptr<IWidgetWindow>& widget);
  // The first widget whose name equals `name` exactly; empty when none.
  std::shared_ptr<IWidgetWindow> find_widget(std::string_view name) const;
  // A copy of the list in registration order.
  std::vector<std::shared_ptr<IWidgetWindow>> widgets() const { return widgets_; }
  // Every widget in registration order. A widget whose code throws is
  // reported on the error queue (when set) and the others are still drawn.
  // Before that, when the main window's work area changed, every widget
  // window is moved (and, when larger than the area, shrunk) to lie inside
  // the work area.
  void draw_widgets();

  void set_error_queue(PopupContext* popups) { error_queue_ = popups; }

 private:
  void keep_widgets_inside();

  std::vector<std::shared_ptr<IWidgetWindow>> widgets_;
  PopupContext* error_queue_ = nullptr;
  // The work area at the last fitting.
  ImVec2 fitted_min_{-1.0f, -1.0f};
  ImVec2 fitted_size_{-1.0f, -1.0f};
};

}  // namespace corvan::k5
