/*
 * Provides two Dear ImGui pop-ups built on filter_presets. LoadPresetUI scans the preset folder
 * when it is constructed and lists each file by its stem. On "Load" it applies the selected
 * preset, or opens a warning that carries the reason. SavePresetUI writes its name field as a
 * preset and closes. Both refuse to act until set_filter_creator has been called. Both build the
 * named sources from objects_ at the moment of the action.
 */
#include "widgets/filters/preset_popups.hpp"

#include <imgui.h>

#include <filesystem>

#include "foundation/log.hpp"
#include "ui/popups/standard_popups.hpp"
#include "widgets/common/im_items.hpp"
#include "widgets/filters/filter_presets.hpp"

namespace corvan::k5 {

namespace {
// Appended to every load failure, since a failed load_preset changes no source.
constexpr const char* nothing_loaded = ". Nothing loaded.";
}

// ---------------------------------------------------------------- "Load Presets"

LoadPresetUI::LoadPresetUI(const vid::VideoObjects& objects, std::string folder)
    : IPopUp("Load Presets", true), objects_(objects), folder_(std::move(folder)) {
  // The list stays fixed until scan is called again.
  scan();
}

void LoadPresetUI::scan() { presets_ = vid::scan_presets(folder_); }

bool LoadPresetUI::load() {
  message_.clear();
  // selected_ starts at 0, which is out of range when the list is empty. select accepts any int,
  // so both ends are checked.
  if (selected_ < 0 || static_cast<std::size_t>(selected_) >= presets_.size()) {
    message_ = "No preset selected";
    return false;
  }
  if (!creator_) {
    log_warn("Flt Handle Not Set");
    message_ = "No video filters available";
    return false;
  }
  const OpResult loaded =
      vid::load_preset(presets_[static_cast<std::size_t>(selected_)], vid::named_sources(objects_), *creator_);
  // The result's error text is what the warning pop-up shows.
  message_ = loaded.error;
  return static_cast<bool>(loaded);
}

void LoadPresetUI::exec_code() {
  if (presets_.empty()) {
    ImGui::TextUnformatted("No Preset Available");
    if (im::button("OK", im::tiny_button)) close();
    return;
  }
  if (ImGui::BeginListBox("Presets")) {
    for (std::size_t i = 0; i < presets_.size(); ++i) {
      // For example, ".../filter_presets/night.json" is listed as "night".
      const std::string stem = std::filesystem::path(presets_[i]).stem().string();
      // The index-based ID keeps two entries with the same stem apart, such as night.json and
      // night.txt.
      ImGui::PushID(static_cast<int>(i));
      if (im::selectable(stem.c_str(), static_cast<int>(i) == selected_)) selected_ = static_cast<int>(i);
      ImGui::PopID();
    }
    ImGui::EndListBox();
  }
  if (im::button("Load", im::small_button)) {
    // On failure the pop-up stays open, so the user can pick another preset after reading the
    // warning.
    if (load()) return close();
    ImGui::OpenPopup("Preset Load Warning");
  }
  if (im::button("Close", im::medium_button)) return close();
  im::warning_popup("Preset Load Warning", message_ + nothing_loaded);
}

// ---------------------------------------------------------------- "Save Preset"

SavePresetUI::SavePresetUI(const vid::VideoObjects& objects, std::string folder)
    : IPopUp("Save Preset", true), objects_(objects), folder_(std::move(folder)) {}

OpResult SavePresetUI::save() {
  if (!creator_) {
    log_warn("Flt Handle Not Set");
    return OpResult::failed("No video filters available");
  }
  return vid::save_preset(folder_, name_.view(), vid::named_sources(objects_), *creator_);
}

void SavePresetUI::exec_code() {
  // The buffer's capacity bounds how much text can be typed.
  ImGui::InputText("Preset Name", name_.data(), name_.capacity());
  if (im::button("OK", im::tiny_button)) {
    const OpResult saved = save();
    close();
    // The pop-up queue shows one pop-up at a time: the report opens once
    // this one is gone, instead of a warning that would keep it open.
    if (!saved && popups_ != nullptr) {
      popups_->add_popup(std::make_unique<NotificationBox>(
          ui::NotificationInfo{"Preset Not Saved", saved.error + ". Preset Not Saved.", "OK", std::nullopt},
          NotificationBox::Callback{}));
    }
  }
}

}  // namespace corvan::k5
