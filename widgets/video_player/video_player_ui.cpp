/*
 * Draws the video player window, with the whole draw holding panel_mutex_. Each draw shows the
 * import section, and every tenth draw re-queries the scene's video objects. Once the user picks
 * an object, the draw shows its play, pause and stop controls, a sampling checkbox and the filter
 * tools. set_filter_creator supplies the creator and the per-plug-in settings panels that the
 * filter popups and the list editor use. A filter list picked in the import popup comes back
 * through a future, and a later draw applies it to the selected object's source once it is ready.
 */
#include "widgets/video_player/video_player_ui.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "backend/device/sampler_manager.hpp"
#include "backend/scene/material.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/video_player_component.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log.hpp"
#include "ui/popups/standard_popups.hpp"
#include "ui/services/app_service.hpp"
#include "widgets/common/im_items.hpp"
#include "widgets/common/scene_objects.hpp"
#include "widgets/filters/filter_list_file.hpp"
#include "widgets/filters/filter_popups.hpp"
#include "widgets/filters/preset_popups.hpp"
#include "widgets/plugin_host/flt_creator.hpp"
#include "widgets/video_player/source_import.hpp"
#include "workspace/assets_manager.hpp"

namespace corvan::k5 {

namespace {
// Any state value other than 0 or 1 is shown as "stop".
const char* state_name(std::int32_t state) {
  switch (state) {
    case 0:
      return "play";
    case 1:
      return "pause";
    default:
      return "stop";
  }
}

}  // namespace

VideoPlayerUI::VideoPlayerUI(std::string_view window_name) : WidgetInterface(window_name) {}

// The panels are the plug-ins' objects: they go before anything else here.
VideoPlayerUI::~VideoPlayerUI() {
  // Taking the lock makes the clear wait for a draw_contents that is still using the panels.
  std::lock_guard lock(panel_mutex_);
  filter_panels_.clear();
}

void VideoPlayerUI::set_filter_creator(std::shared_ptr<vid::IFltCreator> creator) {
  creator_ = std::move(creator);
  // The panels are built before the lock is taken, so the creator's work runs without holding it.
  // A null creator leaves an empty panel list.
  auto panels = creator_ ? creator_->create_filter_uis() : vid::FilterPanels{};
  std::lock_guard lock(panel_mutex_);
  filter_panels_ = std::move(panels);
  log_debug("Load Filter Execs UI");
}

std::size_t VideoPlayerUI::filter_panel_count() {
  std::lock_guard lock(panel_mutex_);
  return filter_panels_.size();
}

void VideoPlayerUI::refresh_video_objects() {
  // Without an editor scene the list is emptied, so selected_object() returns null and the draw
  // stops after the combo.
  engine::Scene* scene = editor_scene_of(app_service.get());
  if (scene == nullptr) {
    video_objects_.clear();
    return;
  }
  video_objects_ = vid::query_video_objects(*scene);
}

std::shared_ptr<engine::IGameObject> VideoPlayerUI::selected_object() {
  if (video_objects_.empty()) return nullptr;
  // The list may have shrunk since the choice: the choice stays in range.
  if (selected_ < 0 || static_cast<std::size_t>(selected_) >= video_objects_.size()) selected_ = 0;
  auto object = video_objects_[static_cast<std::size_t>(selected_)];
  // The cached list can hold objects removed since the last query, because queries run only every
  // tenth draw.
  if (!still_in_scene(editor_scene_of(app_service.get()), object)) {
    // Removed meanwhile: look again now rather than show a video that is gone.
    refresh_video_objects();
    if (video_objects_.empty()) return nullptr;
    // selected_ is kept when still in range, so it may now name a different object. For example,
    // with selection 2 of 3 and one object removed, the list of 2 resets the selection to 0.
    if (static_cast<std::size_t>(selected_) >= video_objects_.size()) selected_ = 0;
    object = video_objects_[static_cast<std::size_t>(selected_)];
  }
  return object;
}

void VideoPlayerUI::draw_contents() {
  im::place_on_first_use(ImVec2(0.0f, 0.55f), ImVec2(0.62f, 0.45f));
  // Held for the whole draw, so set_filter_creator cannot replace the panels while the list editor
  // or a popup construction reads them.
  std::lock_guard lock(panel_mutex_);
  // Created lazily on the first draw and reused after that.
  if (!import_section_) import_section_ = std::make_shared<VideoImportUI>();
  import_section_->draw(app_service, popups);

  // The counter starts at 0, so the first draw queries the scene, then draws 10, 20 and so on. It
  // is unsigned, so it wraps around rather than overflowing.
  if (draw_counter_ % 10 == 0) refresh_video_objects();
  ++draw_counter_;
  draw_video_choice();
  const auto object = selected_object();
  if (!object) return;

  ImGui::Spacing();
  ImGui::Spacing();
  draw_transport(*object);
  ImGui::Spacing();
  ImGui::Spacing();

  const auto component = object->get_components()->find_component<engine::VideoPlayerComponent>();
  const auto player = component ? component->get_media_player() : nullptr;
  media::IVideoSource* source = vid::video_source_of(player.get());
  // An object whose player has no video source gets only the transport controls.
  if (source == nullptr) return;

  draw_sampling(*object);
  ImGui::Spacing();
  draw_filter_buttons(player, *source);
  apply_pending_import(*source);
}

void VideoPlayerUI::draw_video_choice() {
  // The combo's label callback reads names_ through the data pointer, so names_ must hold one name
  // per object for the length passed below.
  names_.resize(video_objects_.size());
  for (std::size_t i = 0; i < video_objects_.size(); ++i) names_[i] = video_objects_[i]->get_name();
  const auto label = [](void* data, int index, const char** text) {
    *text = (*static_cast<std::vector<std::string>*>(data))[static_cast<std::size_t>(index)].c_str();
    return true;
  };
  // -1 shows no item when the list is empty. An out-of-range selection is displayed as the first
  // item, but selected_ only changes when the user picks one.
  int chosen = video_objects_.empty() ? -1 : selected_;
  if (!video_objects_.empty() && (chosen < 0 || static_cast<std::size_t>(chosen) >= names_.size())) chosen = 0;
  // The open list shows up to 5 items before it scrolls.
  if (ImGui::Combo("Videos", &chosen, label, &names_, static_cast<int>(names_.size()), 5) && chosen >= 0) {
    selected_ = chosen;
    log_debug("Video Obj Changed");
  }
}

void VideoPlayerUI::draw_transport(engine::IGameObject& object) {
  const auto component = object.get_components()->find_component<engine::VideoPlayerComponent>();
  if (!component) return;
  ImGui::TextUnformatted(
      fmt::format("Currently {} : {}", state_name(component->get_state()), object.get_name()).c_str());
  // The state text above was read before these clicks, so a change appears on the next frame.
  if (im::button("Play", im::small_button)) component->set_state(engine::VideoPlayerComponent::kPlaying);
  ImGui::SameLine();
  if (im::button("Pause", im::small_button)) component->set_state(engine::VideoPlayerComponent::kPaused);
  ImGui::SameLine();
  if (im::button("Stop", im::small_button)) component->set_state(engine::VideoPlayerComponent::kStopped);
  ImGui::Spacing();
}

void VideoPlayerUI::draw_sampling(engine::IGameObject& object) {
  const auto materials = object.get_component<engine::MaterialComponent>();
  // Only the first material and its diffuse texture are considered.
  if (!materials || materials->materials().empty() || materials->materials()[0] == nullptr) return;
  backend::Material& material = *materials->materials()[0];
  const auto texture = material.diffuse_texture();
  if (!texture || !*texture) return;
  IEditorBackend* backend = app_service ? app_service->app_backend() : nullptr;
  assets::AssetsManager* stores = backend != nullptr ? backend->asset_stores() : nullptr;
  if (stores == nullptr) return;
  auto sampler = material.sampler_for(*texture);
  // A texture without a sampler gets one from the material store, then the material is asked
  // again. If there is still none, the checkbox is not shown.
  if (!sampler) {
    stores->material_store().create_material_sampler(&material, *texture);
    sampler = material.sampler_for(*texture);
  }
  if (!sampler) return;
  backend::SamplerDesc desc = sampler->description();
  // The box is checked only when neither filter is 1. For example, mag 1 and min 0 show it
  // unchecked, and checking it writes 0 to both.
  bool point = !(desc.mag_filter == 1 || desc.min_filter == 1);
  // Returns unless the user toggled the box this frame, so the sampler is updated only on a
  // change.
  if (!im::checkbox("Clear Text on Transparent", &point)) return;
  desc.mag_filter = point ? 0 : 1;
  desc.min_filter = point ? 0 : 1;
  desc.mipmap_mode = 0;
  stores->sampler_store().update_sampler(sampler, desc);
}

void VideoPlayerUI::draw_filter_buttons(const std::shared_ptr<media::IMediaPlayer>& player,
                                        media::IVideoSource& source) {
  if (im::button("Add Video Filter", im::wider_button) && popups != nullptr) {
    log_debug("Add Filter Button");
    // The popup gets the panel list by address, together with the creator and the selected
    // object's player.
    popups->add_popup(std::make_unique<VideoFiltersPopUp>(&filter_panels_, creator_, player));
  }
  ImGui::Spacing();
  im::checkbox("Edit Filters", &edit_filters_);
  if (edit_filters_) {
    ImGui::TextUnformatted("Note: Uncheck Edit Filters after Editing");
    vid::draw_filter_list(&source, filter_panels_);
  }
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();

  // Without an app service or an object_info folder, the preset buttons open nothing.
  const auto preset_folder = [this]() -> std::optional<std::string> {
    if (!app_service) return std::nullopt;
    auto folder = app_service->object_info();
    return folder ? std::optional<std::string>(folder->string()) : std::nullopt;
  };
  if (im::button("Load Preset", im::wide_button) && popups != nullptr) {
    if (auto folder = preset_folder()) {
      // Preset popups receive every video object, not only the selected one.
      auto popup = std::make_unique<LoadPresetUI>(video_objects_, *folder);
      popup->set_filter_creator(creator_);
      popups->add_popup(std::move(popup));
    }
  }
  ImGui::Spacing();
  if (im::button("Save Preset", im::wide_button) && popups != nullptr) {
    if (auto folder = preset_folder()) {
      auto popup = std::make_unique<SavePresetUI>(video_objects_, *folder);
      popup->set_filter_creator(creator_);
      popup->set_popups(popups);
      popups->add_popup(std::move(popup));
    }
  }
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();

  if (im::button("Import Filters", im::wide_button) && popups != nullptr) {
    // The event is shared with the popup, and this window keeps its future. A second click before
    // a result arrives replaces the earlier future.
    auto event = std::make_shared<UIEvent<nlohmann::json>>();
    pending_import_ = event->future();
    popups->add_popup(std::make_unique<LoadFiltersPopUp>(event));
  }
  ImGui::Spacing();
  if (im::button("Export Filters", im::wide_button) && popups != nullptr) {
    if (!creator_) {
      log_warn("Flt Handle Not Set");
    } else {
      try {
        // write_filter_list can throw, and the error is shown as a notification instead of
        // propagating out of the draw.
        popups->add_popup(std::make_unique<SaveFiltersPopUp>(vid::write_filter_list(source, *creator_)));
      } catch (const std::exception& error) {
        report("Filters Not Exported", error.what());
      }
    }
  }
}

void VideoPlayerUI::apply_pending_import(media::IVideoSource& source) {
  // Runs each draw until the popup delivers a value, then applies it to whichever object is
  // selected at that moment.
  if (!pending_import_ || !pending_import_->has_value() || !pending_import_->ready()) return;
  const nlohmann::json filter_list = pending_import_->get();
  // Reset before applying, so a failed list is reported once and not retried.
  pending_import_.reset();
  if (!creator_) {
    log_warn("Flt Handle Not Set");
    return report("Video Filters Not Applied", "No video filters are available");
  }
  if (OpResult applied = vid::apply_filter_list(filter_list, source, *creator_); !applied)
    report("Video Filters Not Applied", applied.error);
}

void VideoPlayerUI::report(const std::string& title, const std::string& message) {
  // Without a popup host the report is dropped.
  if (popups == nullptr) return;
  popups->add_popup(std::make_unique<NotificationBox>(ui::NotificationInfo{title, message, "OK", std::nullopt},
                                                      NotificationBox::Callback{}));
}

}  // namespace corvan::k5
