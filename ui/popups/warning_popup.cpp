/*
 * A warning is a plain Dear ImGui modal opened by name; draw_warning must run every frame with
 * that name and draws nothing while it is closed.
 */
#include "ui/popups/warning_popup.hpp"

#include <imgui.h>

namespace corvan::k5 {

void open_warning(const char* name) { ImGui::OpenPopup(name); }

void draw_warning(const char* name, std::string_view message) {
  if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::Spacing();
  ImGui::TextUnformatted(message.data(), message.data() + message.size());
  ImGui::Spacing();
  if (ImGui::Button("OK", ImVec2(40, 26))) ImGui::CloseCurrentPopup();
  ImGui::Spacing();
  ImGui::EndPopup();
}

}  // namespace corvan::k5
