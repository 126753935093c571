/*
 * Both pop-ups follow one pattern. Each frame, run() first takes any path the system chooser
 * posted from its own thread into the PathInbox and copies it into a read-only field. A confirm
 * button validates and, on failure, opens a named nested warning instead of acting. The warnings
 * are drawn at the end of every frame, and a valid confirm closes the pop-up before calling the
 * editor.
 */
#include "ui/popups/workspace_popups.hpp"

#include <imgui.h>

#include "foundation/paths.hpp"
#include "ui/context/editor_calls.hpp"
#include "ui/popups/file_select_builder.hpp"
#include "ui/popups/warning_popup.hpp"
#include "ui/services/app_service.hpp"

namespace corvan::k5 {

namespace {

// Each name identifies one nested warning modal, and open_warning and draw_warning must use the
// same text.
constexpr const char* kPathEmpty = "Path Empty Warning";
constexpr const char* kFileVerify = "File Verify Warning";
constexpr const char* kNameEmpty = "Name Empty Warning";
constexpr const char* kNameVerify = "Name Verify Warning";
constexpr const char* kNoWrite = "No Write Permission Warning";

}  // namespace

LoadWorkspacePopup::LoadWorkspacePopup() : IPopUp("Open Workspace", true) {}

void LoadWorkspacePopup::run() {
  // take() empties the inbox, so each chosen path is copied once; assign cuts it to 299
  // characters.
  if (auto chosen = chosen_->take()) path_.assign(*chosen);

  if (ImGui::Button("Choose Workspace", ImVec2(160, 26))) {
    auto service = app_service();
    ui::_convert::FileSelectBuilder builder(service.get());
    builder.set_title("Open Workspace")
        .set_file_type(6)
        .set_extensions({".vomk"})
        .set_select_file(true)
        .set_default_path(service_of(service).default_dir().string())
        .set_callback(post_to(chosen_));
    builder.open_file_explorer();
  }
  ImGui::Spacing();
  ImGui::PushItemWidth(500);
  // Read-only: the path changes only through the chooser.
  ImGui::InputText(" Workspace", path_.data(), path_.capacity(), ImGuiInputTextFlags_ReadOnly);
  ImGui::PopItemWidth();
  ImGui::Spacing();

  if (ImGui::Button("Open", ImVec2(80, 26))) {
    const std::string text(path_.view());
    error_.clear();
    if (text.empty()) {
      open_warning(kPathEmpty);
    } else {
      auto [valid, message] = paths::validate_file_name(text, {".vomk"});
      if (valid) {
        // Closing comes before the load, and the return skips the rest of this frame.
        close();
        editor_calls::load_workspace(service_of(app_service()), text);
        return;
      }
      error_ = message;
      open_warning(kFileVerify);
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(80, 26))) {
    close();
    return;
  }
  // Both warnings are drawn every frame; each returns at once while it is not open.
  draw_warning(kPathEmpty, "Workspace Path not given. Workspace not loaded.");
  draw_warning(kFileVerify, error_ + ". Workspace not loaded.");
}

SaveWorkspacePopup::SaveWorkspacePopup() : IPopUp("Save WorkSpace", true) {}

void SaveWorkspacePopup::exec_code() {
  // This runs on the first frame rather than in the constructor, because add_popup gives the
  // pop-up its service only after it is constructed.
  std::call_once(default_folder_, [&] { folder_.assign(service_of(app_service()).default_dir().string()); });
  run();
}

void SaveWorkspacePopup::run() {
  if (auto chosen = chosen_->take()) {
    // The trailing separator lets the name be joined directly to the folder.
    if (!chosen->empty()) paths::add_trailing_backslash(*chosen);
    folder_.assign(*chosen);
  }

  if (ImGui::Button("Choose Location", ImVec2(130, 26))) {
    ui::_convert::FileSelectBuilder builder(app_service().get());
    builder.set_title("Save Destination Directory")
        .set_select_file(false)
        .set_default_path(folder_.view())
        .set_file_type(1)
        .set_extensions({})
        .set_callback(post_to(chosen_));
    builder.open_file_explorer();
  }
  ImGui::Spacing();
  ImGui::PushItemWidth(500);
  ImGui::InputText(" Save in Folder", folder_.data(), folder_.capacity(), ImGuiInputTextFlags_ReadOnly);
  ImGui::PopItemWidth();
  ImGui::Spacing();
  ImGui::InputText(" Workspace Name", name_.data(), name_.capacity());
  ImGui::Spacing();

  if (ImGui::Button("Save", ImVec2(80, 26))) {
    const std::string folder(folder_.view());
    const std::string_view name = name_.view();
    // The name is checked for plainness at once, but an empty name is reported first by the
    // branches below.
    auto [plain, message] = paths::check_plain_name(name);
    if (name.empty()) {
      open_warning(kNameEmpty);
    } else if (!plain) {
      // The name is joined to the checked folder: it must not lead out of it.
      error_ = message;
      open_warning(kNameVerify);
    } else if (paths::has_write_access(folder)) {
      close();
      // For example, the folder "C:\ws\" and the name "demo" give "C:\ws\demo"; no extension is
      // added here.
      editor_calls::save_workspace(service_of(app_service()), folder + std::string(name));
      return;
    } else {
      open_warning(kNoWrite);
    }
  }
  draw_warning(kNameEmpty, "Workspace Name is empty. Aborting Save");
  draw_warning(kNameVerify, error_ + ". Aborting Save");
  draw_warning(kNoWrite, "Save Folder does not have write permission. Aborting Save");
  // Closed warnings submit nothing, so Cancel sits beside Save.
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(80, 26))) close();
}

}  // namespace corvan::k5
