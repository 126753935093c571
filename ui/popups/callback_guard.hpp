#pragma once
// Menus, pop-ups and widgets run code of their own inside a UI frame. An
// exception from it must not end the program nor leave Dear ImGui's stacks
// half open: it is caught where the code is called, the stacks are unwound to
// where they stood before the call, and the failure is logged and shown to
// the user in a notification.

#include <exception>
#include <string_view>
#include <utility>

#include "foundation/run_guarded.hpp"

namespace corvan::k5 {

class PopupContext;

// Where Dear ImGui's stacks stood before a call.
struct ImGuiStackMark {
  int windows = 0;
  int ids = 0;
  int colours = 0;
  int style_vars = 0;
  int fonts = 0;
  int focus_scopes = 0;
  int groups = 0;
  int item_flags = 0;
  int disabled = 0;
  int item_widths = 0;
  int tree_depth = 0;
};

// Needs a current Dear ImGui context inside a frame.
ImGuiStackMark mark_imgui_stacks();
// Ends windows, pop-ups and menus begun since `mark` and pops what was pushed.
void unwind_imgui_stacks(const ImGuiStackMark& mark);

namespace detail {
void report_callback_failure(PopupContext* popups, std::string_view where, std::exception_ptr failure);
}

// Runs `callback`; on an exception unwinds the stacks, logs and reports it
// (on `popups` when given) and returns false.
template <class Callback>
bool run_guarded(PopupContext* popups, std::string_view where, Callback&& callback) {
  const ImGuiStackMark mark = mark_imgui_stacks();
  return utils::run_guarded(std::forward<Callback>(callback), [&](const std::exception_ptr& failure) {
    unwind_imgui_stacks(mark);
    detail::report_callback_failure(popups, where, failure);
  });
}

}  // namespace corvan::k5
