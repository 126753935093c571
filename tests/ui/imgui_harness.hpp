#pragma once
// A Dear ImGui context without a renderer, for driving UI frames in tests:
// frames are begun and ended by the test, items are pressed by their label.

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

#include "support/imgui_context.hpp"

namespace corvan::test {

class ImGuiHarness {
 public:
  explicit ImGuiHarness(ImVec2 display = ImVec2(1280, 720)) : context_(display) {}
  ImGuiHarness(const ImGuiHarness&) = delete;
  ImGuiHarness& operator=(const ImGuiHarness&) = delete;

  ImGuiContext* context() const { return context_.get(); }

  // One whole UI frame around `body`.
  void frame(const std::function<void()>& body) {
    ImGui::SetCurrentContext(context_.get());
    ImGui::NewFrame();
    body();
    ImGui::Render();
  }

  // Presses the item `label` of the window `window` in the next frame in
  // which that item is drawn. Returns false when the window does not exist.
  bool press(const std::string& window, const std::string& label) {
    ImGui::SetCurrentContext(context_.get());
    ImGuiWindow* found = ImGui::FindWindowByName(window.c_str());
    if (found == nullptr) return false;
    ImGui::ActivateItem(ImHashStr(label.c_str(), 0, found->ID));
    return true;
  }

  // The same for an item drawn inside ImGui::PushID(scope).
  bool press_in_scope(const std::string& window, int scope, const std::string& label) {
    ImGui::SetCurrentContext(context_.get());
    ImGuiWindow* found = ImGui::FindWindowByName(window.c_str());
    if (found == nullptr) return false;
    ImGui::ActivateItem(ImHashStr(label.c_str(), 0, ImHashData(&scope, sizeof(int), found->ID)));
    return true;
  }

  // Whether the window was drawn in the last frame.
  bool shown(const std::string& window) const {
    ImGuiWindow* found = ImGui::FindWindowByName(window.c_str());
    return found != nullptr && found->Active;
  }

 private:
  ImGuiTestContext context_;
};

}  // namespace corvan::test
