/*
 * Records how deep each of Dear ImGui's stacks stands before guarded code runs and, after that
 * code throws, ends or pops everything opened since, so the rest of the frame still draws. The
 * failure is then turned into text and shown through the given PopupContext, or logged when there
 * is none. mark_imgui_stacks must run before the guarded code, and unwind_imgui_stacks gets its
 * result afterwards in the same frame.
 */
#include "ui/popups/callback_guard.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <stdexcept>
#include <string>

#include "foundation/exception_text.hpp"
#include "foundation/log.hpp"
#include "ui/popups/popup.hpp"

namespace corvan::k5 {

// The window-local counts (IDs, item widths, tree depth) come from the window current at the mark;
// with no current window they stay 0.
ImGuiStackMark mark_imgui_stacks() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiStackMark mark;
  mark.windows = g.CurrentWindowStack.Size;
  if (ImGuiWindow* window = g.CurrentWindow) {
    mark.ids = window->IDStack.Size;
    mark.item_widths = window->DC.ItemWidthStack.Size;
    mark.tree_depth = window->DC.TreeDepth;
  }
  mark.colours = g.ColorStack.Size;
  mark.style_vars = g.StyleVarStack.Size;
  mark.fonts = g.FontStack.Size;
  mark.focus_scopes = g.FocusScopeStack.Size;
  mark.groups = g.GroupStack.Size;
  mark.item_flags = g.ItemFlagsStack.Size;
  mark.disabled = g.DisabledStackSize;
  return mark;
}

void unwind_imgui_stacks(const ImGuiStackMark& mark) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  // Windows, child windows, pop-ups, menus and combo boxes begun since the
  // mark: each is first emptied of what was pushed inside it, then ended.
  while (g.CurrentWindowStack.Size > mark.windows && g.CurrentWindowStack.Size > 1) {
    // Runs once per loop pass on the innermost window, so a window begun inside another is closed
    // before its parent. The loop's `> 1` bound keeps the bottom window that Dear ImGui itself
    // keeps open for the whole frame.
    ImGui::ErrorCheckEndWindowRecover(nullptr, nullptr);
    ImGuiWindow* window = g.CurrentWindow;
    // A child window is ended with EndChild unless it is also a pop-up; pop-ups (menus and combo
    // boxes among them) go through EndPopup, and every other window goes through End.
    if (window->Flags & ImGuiWindowFlags_ChildWindow && !(window->Flags & ImGuiWindowFlags_Popup))
      ImGui::EndChild();
    else if (window->Flags & ImGuiWindowFlags_Popup)
      ImGui::EndPopup();
    else
      ImGui::End();
  }
  // Once the windows are closed, the current window should again be the one the window-local
  // counts were read from. The ID and item-flag loops stop at one entry (`> 1`) so their base
  // entries stay, and every loop stops at the marked count, so what was pushed before the guarded
  // call survives.
  ImGuiWindow* window = g.CurrentWindow;
  if (window != nullptr) {
    while (window->DC.TreeDepth > mark.tree_depth) ImGui::TreePop();
    while (window->IDStack.Size > mark.ids && window->IDStack.Size > 1) ImGui::PopID();
    while (window->DC.ItemWidthStack.Size > mark.item_widths) ImGui::PopItemWidth();
  }
  while (g.GroupStack.Size > mark.groups) ImGui::EndGroup();
  while (g.DisabledStackSize > mark.disabled) ImGui::EndDisabled();
  while (g.ItemFlagsStack.Size > mark.item_flags && g.ItemFlagsStack.Size > 1) ImGui::PopItemFlag();
  while (g.ColorStack.Size > mark.colours) ImGui::PopStyleColor();
  while (g.StyleVarStack.Size > mark.style_vars) ImGui::PopStyleVar();
  while (g.FontStack.Size > mark.fonts) ImGui::PopFont();
  while (g.FocusScopeStack.Size > mark.focus_scopes) ImGui::PopFocusScope();
}

namespace detail {

// The exception is turned into text once; a null `popups` falls back to the log, for example when
// the failure happens where no pop-up context is reachable.
void report_callback_failure(PopupContext* popups, std::string_view where, std::exception_ptr failure) {
  const std::string message = utils::exception_text(failure);
  if (popups != nullptr)
    popups->report_error(where, message);
  else
    log_error("UI action failed in {}: {}", where, message);
}

}  // namespace detail

}  // namespace corvan::k5
