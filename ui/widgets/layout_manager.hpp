#pragma once
// The widget registry: the widgets in registration order, drawn every frame.

#include <imgui.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/widgets/widget_window.hpp"

struct ImGuiContext;
struct ImGuiSettingsHandler;
struct ImGuiTextBuffer;
struct ImGuiContextHook;

namespace corvan::k5 {

class LayoutManager {
 public:
  LayoutManager() = default;
  ~LayoutManager();
  LayoutManager(const LayoutManager&) = delete;
  LayoutManager& operator=(const LayoutManager&) = delete;

  void add_widget(const std::shared_ptr<IWidgetWindow>& widget);
  // The first widget whose name equals `name` exactly; empty when none.
  std::shared_ptr<IWidgetWindow> find_widget(std::string_view name) const;
  // A copy of the list in registration order.
  std::vector<std::shared_ptr<IWidgetWindow>> widgets() const { return widgets_; }
  // Every widget in registration order. A widget whose code throws is
  // reported on the error queue (when set) and the others are still drawn.
  // Before that, when the main window's work area changed, every widget
  // window is shown inside the work area (moved and, when larger, shrunk).
  // That is for display only: each widget keeps the place and size the user
  // gave it, shows them again once the area holds them, and the layout file
  // receives them.
  void draw_widgets();

  void set_error_queue(PopupContext* popups) { error_queue_ = popups; }

 private:
  struct Rect {
    ImVec2 min;
    ImVec2 size;
    bool operator==(const Rect& other) const {
      return min.x == other.min.x && min.y == other.min.y && size.x == other.size.x && size.y == other.size.y;
    }
  };
  // A widget window's place: the user's, and the one shown.
  struct Placement {
    bool seen = false;
    Rect user;
    // The work area in which the user made it; none when it came from the
    // layout file or the window's first appearance.
    std::optional<Rect> made_in;
    Rect shown;
    std::optional<Rect> fitted_to;  // the work area it was last shown in
    Rect swapped;                   // the shown place, while the layout file is written
  };

  static std::optional<Rect> work_area();
  // Takes a window's place as the user's when it changed since it was shown.
  void adopt_changes(const std::optional<Rect>& area);
  void show_inside(const Rect& area);
  void hook_layout_file();
  void unhook_layout_file();
  void put_user_places();
  static void write_layout(ImGuiContext* context, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out);
  static void context_ends(ImGuiContext* context, ImGuiContextHook* hook);

  std::vector<std::shared_ptr<IWidgetWindow>> widgets_;
  std::vector<Placement> placements_;  // one per widget, in the same order
  PopupContext* error_queue_ = nullptr;
  ImGuiContext* hooked_context_ = nullptr;
  ImGuiID end_hook_ = 0;
};

}  // namespace corvan::k5
