/*
 * WindowSizeChoice keeps the named sizes in a std::map, so the combo lists them sorted by name,
 * along with the chosen name, the size and the last refusal. The pop-up draws the combo, a
 * two-number field while "Custom" is chosen, and on confirm hands the size to the modification
 * tasks, either for its own pipe or for the selection's.
 */
#include "ui/popups/window_ext_popup.hpp"

#include <imgui.h>

#include "foundation/log.hpp"
#include "ui/services/app_service.hpp"
#include "ui/services/tasks.hpp"

namespace corvan::k5 {

// selected_ is set directly, not through select, so the starting 1920 x 1080 comes from the
// default of size_.
WindowSizeChoice::WindowSizeChoice() : selected_("FHD, 1920x1080") {
  // Choosing "Custom" first sets 800 x 600, which the typed field then edits.
  presets_ = {
      {"Custom", {800, 600}},
      {"FHD, 1920x1080", {1920, 1080}},
      {"HD+, 1600x900", {1600, 900}},
      {"HD, 1280x720", {1280, 720}},
      {"SVGA, 800x600", {800, 600}},
      {"SXGA+, 1400x1050", {1400, 1050}},
      {"SXGA, 1280x1024", {1280, 1024}},
      {"WXGA+, 1440x900", {1440, 900}},
      {"WXGA1, 1366x768", {1366, 768}},
      {"WXGA2, 1280x800", {1280, 800}},
      {"XGA, 1024x768", {1024, 768}},
  };
}

void WindowSizeChoice::select(const std::string& name) {
  const auto found = presets_.find(name);
  if (found == presets_.end()) return;
  selected_ = name;
  // Any earlier refusal message is cleared by a valid preset.
  refusal_.clear();
  size_ =
      utils::ImgSize{static_cast<std::uint64_t>(found->second.first), static_cast<std::uint64_t>(found->second.second)};
}

bool WindowSizeChoice::set_custom(std::int64_t width, std::int64_t height) {
  // For example, 0 x 600 and 16385 x 100 are refused and size_ keeps its value, while 16384 x
  // 16384 is accepted.
  if (width < 1 || height < 1 || width > max_side || height > max_side) {
    refusal_ = "Window size " + std::to_string(width) + " x " + std::to_string(height) +
               " refused: width and height must be 1 to " + std::to_string(max_side);
    log_warn(refusal_);
    return false;
  }
  refusal_.clear();
  size_ = utils::ImgSize{static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)};
  return true;
}

WindowExtPopUp::WindowExtPopUp(std::shared_ptr<engine::PipeComponent> pipe, bool start)
    : IPopUp("Presentation Window Size", true), pipe_(std::move(pipe)), start_(start) {}

WindowExtPopUp::WindowExtPopUp(bool start) : WindowExtPopUp(nullptr, start) {}

WindowExtPopUp::~WindowExtPopUp() = default;

void WindowExtPopUp::exec_code() {
  if (ImGui::BeginCombo("Select Dimension", choice_.selected().c_str())) {
    for (const auto& [name, preset] : choice_.presets()) {
      if (ImGui::Selectable(name.c_str(), name == choice_.selected())) choice_.select(name);
    }
    ImGui::EndCombo();
  }
  if (choice_.is_custom()) {
    // The field is rebuilt from size_ each frame, so a refused entry shows for one frame and then
    // reverts, while the refusal text stays.
    int dimension[2] = {static_cast<int>(choice_.size().width), static_cast<int>(choice_.size().height)};
    if (ImGui::InputInt2("Dimension", dimension)) choice_.set_custom(dimension[0], dimension[1]);
    if (!choice_.refusal().empty()) ImGui::TextColored(ImVec4(1.0f, 0.6f, 0.0f, 1.0f), "%s", choice_.refusal().c_str());
  }
  ImGui::Spacing();
  if (ImGui::Button("Present Ext Window", ImVec2(160, 26))) {
    log_info("Present Ext Window");
    // service_of throws std::logic_error when the pop-up was given no service.
    ui::IObjectModification& modification = service_of(app_service()).action_tasks().modification();
    // Without a pipe, the filter goes to whatever is selected at the moment of confirming.
    if (pipe_)
      modification.add_ext_window_filter(pipe_, choice_.size(), start_);
    else
      modification.add_ext_window_filter_for_selection(choice_.size(), start_);
    close();
    return;
  }
  ImGui::SameLine();
  if (ImGui::Button("Close", ImVec2(60, 26))) close();
}

}  // namespace corvan::k5
