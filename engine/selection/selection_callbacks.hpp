#pragma once
// The input the selection filter and its axis gizmo read every frame, and the
// gizmo's modes.

#include <array>
#include <cstdint>
#include <functional>

namespace corvan::engine {

struct SelectionCallbacks {
  // The pointer in the view, x then y, in pixels (y counted downwards).
  std::function<std::array<std::uint32_t, 2>()> select_point;
  // Whether the select button is held (drives gizmo drags).
  std::function<bool()> select_enabled;
  // True once for each new press (a pick request).
  std::function<bool()> select_pressed;
};

enum GizmoMode : std::uint32_t { kGizmoTranslate = 0, kGizmoScale = 1, kGizmoRotate = 2 };

}  // namespace corvan::engine
