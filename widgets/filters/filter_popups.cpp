/*
 * Draws the video player's filter panel and three pop-ups. The panel walks the source's host
 * filters, shows the settings panel whose name matches each, and reports edits through
 * filters_changed. The add pop-up creates a filter of the chosen kind and appends it. The export
 * and import pop-ups share one pattern: a path chooser delivers into a PathInbox read at the top
 * of each frame, and a button runs check() and then the write or read. On failure the button opens
 * the named warning pop-up, which is drawn every frame at the end.
 */
#include "widgets/filters/filter_popups.hpp"

#include <imgui.h>

#include <exception>
#include <filesystem>
#include <utility>

#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "media/interfaces.hpp"
#include "ui/popups/path_inbox.hpp"
#include "ui/services/app_service.hpp"
#include "widgets/common/im_items.hpp"
#include "widgets/filters/filter_presets.hpp"
#include "widgets/plugin_host/flt_creator.hpp"
#include "widgets/plugin_host/video_filter.hpp"

namespace corvan::k5 {

namespace {
constexpr const char* filters_not_saved = ". Filters Not Saved.";
constexpr const char* nothing_loaded = ". Nothing loaded.";

// Copies a path the chooser delivered since the last frame into the field; does nothing when none
// arrived.
template <std::size_t N>
void take_chosen(PathInbox& inbox, TextBuffer<N>& field) {
  if (auto path = inbox.take()) field.assign(*path);
}

template <std::size_t N>
void read_only_field(const char* label, TextBuffer<N>& field) {
  // Read-only, so the path can only come from the chooser.
  ImGui::InputText(label, field.data(), field.capacity(), ImGuiInputTextFlags_ReadOnly);
}
}  // namespace

// ---------------------------------------------------------------- filter list panel

void vid::draw_filter_list(media::IVideoSource* source, const FilterPanels& panels) {
  if (source == nullptr) return;
  media::IVideoSource::IFilter* to_remove = nullptr;
  // Numbers only the filters that are shown, for PushID, so two filters of the same kind get
  // distinct item IDs.
  int running = 0;
  for (media::IVideoSource::IFilter* filter : source->filters()) {
    auto* video_filter = dynamic_cast<TVideoFilter*>(filter);
    if (video_filter == nullptr) continue;
    const auto panel = std::find_if(panels.begin(), panels.end(),
                                    [&](const auto& candidate) { return candidate->name() == video_filter->name(); });
    // A filter whose kind has no panel is not shown at all and cannot be removed here.
    if (panel == panels.end()) continue;
    ImGui::PushID(running);
    if (im::collapsing_header(video_filter->name().c_str())) {
      // The panel writes into the filter and tells nobody: any edit of one
      // of its items (a value dragged or typed, a choice made, a button let
      // go) counts as a change of the filter's settings.
      ImGui::BeginGroup();
      // Calling EndGroup before rethrowing keeps ImGui's group stack balanced when a panel throws.
      try {
        (*panel)->exec(video_filter->filter());
      } catch (...) {
        ImGui::EndGroup();
        throw;
      }
      ImGui::EndGroup();
      // These read the group as the last item, so they must come right after EndGroup and before
      // the checkbox.
      bool settings_changed = ImGui::IsItemEdited() || ImGui::IsItemDeactivated();
      bool enabled = video_filter->is_enabled();
      if (im::checkbox("Enable", &enabled)) {
        video_filter->set_enabled(enabled);
        log_info("Filter {} State Enabled {}", (*panel)->name(), enabled);
        settings_changed = true;
      }
      if (settings_changed) source->filters_changed();
      if (im::button("Remove Filter", im::wide_button)) to_remove = filter;
    }
    ImGui::PopID();
    ++running;
  }
  // Removal waits until the loop ends so the list being walked is not changed under it.
  if (to_remove != nullptr) source->remove_filter(to_remove);
}

// ---------------------------------------------------------------- "Video Filters Select"

VideoFiltersPopUp::VideoFiltersPopUp(const vid::FilterPanels* panels, std::shared_ptr<vid::IFltCreator> creator,
                                     std::weak_ptr<media::IMediaPlayer> player)
    : IPopUp("Video Filters Select", false),
      panels_(panels),
      creator_(std::move(creator)),
      player_(std::move(player)) {}

VideoFiltersPopUp::~VideoFiltersPopUp() = default;

void VideoFiltersPopUp::exec_code() {
  const auto player = player_.lock();
  media::IVideoSource* source = vid::video_source_of(player.get());
  if (source == nullptr) return close();  // the video went away meanwhile

  std::string chosen;
  if (panels_ != nullptr) {
    for (const auto& panel : *panels_) {
      std::string name = panel->name();
      if (im::selectable(name.c_str())) chosen = std::move(name);
    }
  }
  // With no kind clicked this frame, the pop-up stays open.
  if (chosen.empty()) return;
  if (!creator_) {
    log_warn("Flt Handle Not Set");
    return close();
  }
  try {
    // A null filter from the creator is not added, and the pop-up still closes.
    if (auto filter = creator_->create_filter(chosen)) {
      log_info("Added Filter {}", filter->name());
      source->add_filter(std::move(filter));
    }
  } catch (const std::exception& error) {
    log_error("Filter {} not added: {}", chosen, error.what());
  }
  close();
}

// ---------------------------------------------------------------- "Export File"

SaveFiltersPopUp::SaveFiltersPopUp(nlohmann::json filter_list)
    : IPopUp("Export File", true),
      file_name_(vid::default_export_name),
      filter_list_(std::move(filter_list)),
      chosen_(std::make_shared<PathInbox>()) {}

SaveFiltersPopUp::~SaveFiltersPopUp() = default;

const char* SaveFiltersPopUp::check() {
  // Clears the old message first so that a warning without one shows no stale text.
  message_.clear();
  // The folder is checked before the name, so only the first problem found is reported.
  if (folder_.empty()) return "Save Folder Empty Warning";
  if (!paths::has_write_access(std::string(folder_.view()))) return "No Write Permission Warning";
  if (file_name_.empty()) return "FileName Empty Warning";
  const std::string name(file_name_.view());
  // The refusal text is kept in message_ so the verification warning can show it.
  if (auto [valid, message] = paths::validate_file_name(name, {".json"}); !valid) {
    message_ = message;
    return "FileName Verification Warning";
  }
  if (OpResult plain = vid::check_plain_file_name(name); !plain) {
    message_ = plain.error;
    return "FileName Verification Warning";
  }
  return nullptr;
}

OpResult SaveFiltersPopUp::write() {
  return vid::write_filter_file(std::string(folder_.view()), file_name_.view(), filter_list_);
}

void SaveFiltersPopUp::exec_code() {
  // Taken before drawing so that a folder chosen in an earlier frame shows in this frame's field.
  take_chosen(*chosen_, folder_);
  if (im::button("Choose Location", im::wider_button))
    choose_path(app_service().get(), {"Destination Directory", false, std::nullopt, {}, 1}, chosen_);
  ImGui::Spacing();
  read_only_field(" Save in Folder", folder_);
  ImGui::Spacing();
  ImGui::InputText(" File Name", file_name_.data(), file_name_.capacity());
  ImGui::Spacing();
  ImGui::Spacing();
  // The warning opened here pairs with the warning_popup calls below, which draw it in later
  // frames while it is open.
  if (im::button("Save", im::small_button)) {
    if (const char* warning = check()) {
      ImGui::OpenPopup(warning);
    } else if (OpResult written = write(); written) {
      // On a successful write the pop-up closes at once, and the warning pop-ups below are not
      // drawn this frame.
      return close();
    } else {
      message_ = written.error;
      ImGui::OpenPopup("File Write Warning");
    }
  }
  ImGui::SameLine();
  if (im::button("Close", im::small_button)) return close();

  im::warning_popup("Save Folder Empty Warning", "Folder for saving not given. Filters Not Saved.");
  im::warning_popup("No Write Permission Warning",
                    "Given Save Folder does not have write permissiom. Filters Not Saved");
  im::warning_popup("FileName Empty Warning", "Filename cannot be empty. Filters Not Saved.");
  // Both messages end with the fixed suffix: a refused name reads as its reason followed by ".
  // Filters Not Saved."
  im::warning_popup("FileName Verification Warning", message_ + filters_not_saved);
  im::warning_popup("File Write Warning", message_ + filters_not_saved);
}

// ---------------------------------------------------------------- "Load From File"

LoadFiltersPopUp::LoadFiltersPopUp(std::shared_ptr<UIEvent<nlohmann::json>> result)
    : IPopUp("Load From File", true), result_(std::move(result)), chosen_(std::make_shared<PathInbox>()) {}

LoadFiltersPopUp::~LoadFiltersPopUp() = default;

const char* LoadFiltersPopUp::check() {
  message_.clear();
  if (file_.empty()) return "Filename Empty Warning";
  if (auto [regular, message] = paths::check_regular_file(std::string(file_.view())); !regular) {
    message_ = message;
    return "File Verification Warning";
  }
  return nullptr;
}

bool LoadFiltersPopUp::read() {
  nlohmann::json filter_list;
  // The parsed value is passed on without an is_filter_list check here.
  const OpResult read = vid::read_filter_file(std::string(file_.view()), filter_list);
  if (!read) {
    message_ = read.error;
    return false;
  }
  // Without a result event the file is still read and the pop-up closes, but nothing receives the
  // list.
  if (result_) result_->set(std::move(filter_list));
  return true;
}

void LoadFiltersPopUp::exec_code() {
  take_chosen(*chosen_, file_);
  if (im::button("Choose File", im::wide_button))
    choose_path(app_service().get(), {"Choose Filters File", true, std::nullopt, {".json"}, 4}, chosen_);
  ImGui::Spacing();
  read_only_field(" File To Load", file_);
  ImGui::Spacing();
  if (im::button("Load", im::medium_button)) {
    if (const char* warning = check()) {
      ImGui::OpenPopup(warning);
    } else if (read()) {
      return close();
    } else {
      // A read failure reuses the verification warning, with the reason read() stored in message_.
      ImGui::OpenPopup("File Verification Warning");
    }
  }
  ImGui::SameLine();
  if (im::button("Cancel", im::medium_button)) return close();

  im::warning_popup("Filename Empty Warning", "Video Filters File not given. Nothing loaded.");
  // The message_ drawn here was set by check() or read() in the frame Load was pressed.
  im::warning_popup("File Verification Warning", message_ + nothing_loaded);
}

}  // namespace corvan::k5
