#pragma once
// The widget registry: the widgets in registration order, drawn every frame.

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
  void draw_widgets();

  void set_error_queue(PopupContext* popups) { error_queue_ = popups; }

 private:
  std::vector<std::shared_ptr<IWidgetWindow>> widgets_;
  PopupContext* error_queue_ = nullptr;
};

}  // namespace corvan::k5
