/*
 * Asks for a video file and answers a waiting thread through a promise. The path comes from the
 * system dialog through the chosen_ inbox, "Import" checks that it is not empty and has an allowed
 * extension, and refusals open named warnings. "Close" and destruction answer with nothing;
 * answer() makes sure the promise is set exactly once.
 */
#include "ui/popups/file_select_popup.hpp"

#include <imgui.h>

#include "foundation/paths.hpp"
#include "ui/popups/file_select_builder.hpp"
#include "ui/popups/warning_popup.hpp"
#include "ui/services/app_service.hpp"

namespace corvan::k5 {

namespace {

const std::vector<std::string> kVideoExtensions = {".mp4", ".avi", ".mkv", ".flv"};
constexpr const char* kEmptyWarning = "Filename Empty Warning";
constexpr const char* kVerifyWarning = "Filename Verification Warning";

}  // namespace

FileSelectPopUp::FileSelectPopUp(std::promise<std::optional<std::string>> answer)
    : IPopUp("File Selection PopUp", true), answer_(std::move(answer)) {}

// If the user never answered, the waiting thread still gets nullopt instead of blocking; after an
// earlier answer this call does nothing.
FileSelectPopUp::~FileSelectPopUp() { answer(std::nullopt); }

void FileSelectPopUp::answer(std::optional<std::string> value) {
  // A promise can be set only once, and a second set_value would throw, so later answers are
  // dropped.
  if (answered_) return;
  answered_ = true;
  answer_.set_value(std::move(value));
}

void FileSelectPopUp::exec_code() {
  // Takes the dialog's result, posted from its watcher thread, at the start of the frame.
  if (auto chosen = chosen_->take()) path_.assign(*chosen);

  if (ImGui::Button("Choose Color File", ImVec2(160, 26))) {
    auto service = app_service();
    ui::_convert::FileSelectBuilder builder(service.get());
    builder.set_title("Choose Color File")
        .set_file_type(8)
        .set_extensions(kVideoExtensions)
        .set_select_file(true)
        .set_default_path(service ? service->default_dir().string() : std::string())
        .set_callback(post_to(chosen_));
    builder.open_file_explorer();
  }
  ImGui::Spacing();
  ImGui::InputText("Selected Color File", path_.data(), path_.capacity(), ImGuiInputTextFlags_ReadOnly);

  if (ImGui::Button("Import", ImVec2(80, 26))) {
    error_.clear();
    const std::string text(path_.view());
    if (text.empty()) {
      open_warning(kEmptyWarning);
    } else {
      // Accepts only the extensions in kVideoExtensions; on refusal the returned message becomes
      // error_, which the verification warning shows.
      auto [valid, message] = paths::validate_file_name(text, kVideoExtensions);
      if (valid) {
        // Closes before answering and returns, so nothing more is drawn once the caller has its
        // path.
        close();
        answer(text);
        return;
      }
      error_ = message;
      open_warning(kVerifyWarning);
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("Close", ImVec2(80, 26))) {
    close();
    answer(std::nullopt);
    return;
  }
  draw_warning(kEmptyWarning, "Color File cannot be empty. Nothing imported.");
  // Shows the text from the last refused import; error_ is cleared on each press of "Import".
  draw_warning(kVerifyWarning, error_ + ". Nothing imported.");
}

}  // namespace corvan::k5
