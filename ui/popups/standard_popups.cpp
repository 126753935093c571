/*
 * The three modals draw inside the window the pop-up queue opened and answer their caller from a
 * button or item; each calls close() before answering, so the queue already sees the pop-up as
 * closed when a callback runs.
 */
#include "ui/popups/standard_popups.hpp"

#include <imgui.h>

#include <utility>

namespace corvan::k5 {

InputBoxPopUp::InputBoxPopUp(const ui::InputBoxInfo& info, Callback callback)
    : IPopUp(info.title, true), info_(info), buffers_(info.fields.size()), callback_(std::move(callback)) {}

void InputBoxPopUp::exec_code() {
  for (std::size_t i = 0; i < info_.fields.size(); ++i) {
    // A field of kind 1 is drawn masked as a password.
    const ImGuiInputTextFlags flags = info_.fields[i].kind == 1 ? ImGuiInputTextFlags_Password : 0;
    // buffers_ has one entry per field from the constructor; capacity 100 lets Dear ImGui write at
    // most 99 characters plus the terminating zero.
    ImGui::InputText(info_.fields[i].label.c_str(), buffers_[i].data(), buffers_[i].capacity(), flags);
  }
  if (ImGui::Button(info_.confirm_label.c_str())) {
    std::vector<std::string> texts;
    texts.reserve(buffers_.size());
    // Texts are copied in field order before closing, each cut at its first zero.
    for (const auto& buffer : buffers_) texts.emplace_back(buffer.view());
    close();
    // The return skips the cancel button for the rest of this frame.
    if (callback_) callback_(texts);
    return;
  }
  if (info_.cancel_label) {
    ImGui::SameLine();
    if (ImGui::Button(info_.cancel_label->c_str())) {
      close();
      if (callback_) callback_({});
    }
  }
}

NotificationBox::NotificationBox(const ui::NotificationInfo& info, Callback callback)
    : IPopUp(info.title, true), info_(info), callback_(std::move(callback)) {}

void NotificationBox::exec_code() {
  ImGui::TextUnformatted(info_.message.c_str());
  if (ImGui::Button(info_.confirm_label.c_str())) {
    close();
    if (callback_) callback_(true);
    return;
  }
  if (info_.cancel_label) {
    // A 10 pixel gap separates the two buttons.
    ImGui::SameLine(0.0f, 10.0f);
    if (ImGui::Button(info_.cancel_label->c_str())) {
      close();
      if (callback_) callback_(false);
    }
  }
}

// Two absent cancel labels count as equal; add_unique_notification uses this to drop a repeated
// question.
bool NotificationBox::asks_the_same(const ui::NotificationInfo& other) const {
  return info_.title == other.title && info_.message == other.message && info_.confirm_label == other.confirm_label &&
         info_.cancel_label == other.cancel_label;
}

SelectPopUp::SelectPopUp(const std::vector<std::string>& items, std::promise<std::optional<std::size_t>> answer)
    : IPopUp("Selection PopUp", true), items_(items), answer_(std::move(answer)) {}

// answer() ignores every call after the first, so a user's answer is kept and the promise is never
// set twice, which std::promise would refuse with an exception.
SelectPopUp::~SelectPopUp() { answer(std::nullopt); }

void SelectPopUp::answer(std::optional<std::size_t> value) {
  if (answered_) return;
  answered_ = true;
  answer_.set_value(value);
}

void SelectPopUp::exec_code() {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // The index as ID keeps two equal texts apart.
    ImGui::PushID(static_cast<int>(i));
    const bool chosen = ImGui::Selectable(items_[i].c_str(), false);
    ImGui::PopID();
    if (chosen) {
      answer(i);
      close();
      return;
    }
  }
  if (ImGui::Button("Close", ImVec2(60, 26))) {
    answer(std::nullopt);
    close();
  }
}

}  // namespace corvan::k5
