/*
 * Wraps ImGui items so that each one, once drawn, reports its label and rectangle to the recorder
 * made most recently on the same thread. Recorders chain through previous_, so destroying one
 * restores the one it shadowed.
 */
#include "widgets/common/im_items.hpp"

namespace corvan::k5::im {

namespace {
// Null while no recorder lives on this thread; items are then drawn but not recorded.
thread_local ItemRecorder* recorder = nullptr;

// Reads the last item's rectangle, so it must run right after the ImGui call that drew the item.
bool recorded(bool result, const char* label) {
  if (recorder != nullptr) recorder->add({label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
  return result;
}
}  // namespace

ItemRecorder::ItemRecorder() : previous_(recorder) { recorder = this; }

ItemRecorder::~ItemRecorder() { recorder = previous_; }

const DrawnItem* ItemRecorder::find(std::string_view label, std::size_t index) const {
  for (const DrawnItem& item : items_) {
    // index counts down only on matching labels: index 1 skips the first match and returns the
    // second.
    if (item.label == label && index-- == 0) return &item;
  }
  return nullptr;
}

bool button(const char* label, const ImVec2& size) { return recorded(ImGui::Button(label, size), label); }

bool selectable(const char* label, bool selected) { return recorded(ImGui::Selectable(label, selected), label); }

bool checkbox(const char* label, bool* value) { return recorded(ImGui::Checkbox(label, value), label); }

bool collapsing_header(const char* label) { return recorded(ImGui::CollapsingHeader(label), label); }

bool begin_combo(const char* label, const char* preview) {
  const bool open = ImGui::BeginCombo(label, preview);
  // The combo's own frame is the last item only while it is closed.
  if (!open) recorded(open, label);
  return open;
}

void image(const char* label, ImTextureID texture, const ImVec2& size) {
  ImGui::Image(texture, size);
  recorded(true, label);
}

bool begin_tab_item(const char* label) { return recorded(ImGui::BeginTabItem(label), label); }

void warning_popup(const char* name, std::string_view text) {
  // Draws only while the pop-up is open; an OpenPopup of the same name elsewhere makes it show.
  if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::Spacing();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::Spacing();
  if (button("OK", tiny_button)) ImGui::CloseCurrentPopup();
  ImGui::Spacing();
  ImGui::EndPopup();
}

void place_on_first_use(const ImVec2& position, const ImVec2& size) {
  // The main menu bar takes its strip off the work area only from the frame
  // after the one it was first drawn in; until then the window waits.
  if (ImGui::GetFrameCount() < 2) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 area = viewport->WorkSize;
  if (area.x <= 0 || area.y <= 0) return;
  // Positions are fractions of the work area: with a work size of 1280x720, position (0.5, 0.1)
  // puts the window at WorkPos plus (640, 72).
  ImGui::SetWindowPos(ImVec2(viewport->WorkPos.x + position.x * area.x, viewport->WorkPos.y + position.y * area.y),
                      ImGuiCond_FirstUseEver);
  ImGui::SetWindowSize(ImVec2(size.x * area.x, size.y * area.y), ImGuiCond_FirstUseEver);
}

}  // namespace corvan::k5::im
