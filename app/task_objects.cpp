/*
 * Carries out the editor's commands on the back end. It adds primitive objects and lights,
 * attaches video players, puts recording and external-window filters on pipes, starts and stops
 * presentation, keeps the selection and gizmo modes, and opens the workspace popups. Each task
 * class reaches the back end through its `backend` pointer. The presentation tasks first look for
 * a matching filter on the editor's default pipe, and they open a popup to create one only when
 * they find none. A recording runs from a file sink in the workspace's media assets, to a streamer
 * in the asset store, to a RecordFilter on the pipe.
 */
#include "app/task_objects.hpp"

#include <nlohmann/json.hpp>

#include "app/app_backend.hpp"
#include "app/engine_controller.hpp"
#include "app/record_filter.hpp"
#include "backend/scene/material.hpp"
#include "backend/scene/transform_pipe.hpp"
#include "backend/scene/video_player.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/pipe_component.hpp"
#include "engine/components/video_player_component.hpp"
#include "engine/scene/game_object.hpp"
#include "engine/selection/selection_callbacks.hpp"
#include "foundation/log.hpp"
#include "foundation/quoted.hpp"
#include "media/interfaces.hpp"
#include "media_assets/ext_window_filter.hpp"
#include "media_assets/media_assets.hpp"
#include "ui/context/im_context_base.hpp"
#include "ui/popups/popup_openers.hpp"
#include "ui/popups/workspace_popups.hpp"
#include "ui/services/stream_info.hpp"
#include "workspace/assets_manager.hpp"
#include "workspace/workspace_manager.hpp"

namespace corvan::k5 {

namespace {

using Builder = ui::GameObjectPtr (EditorObjects::*)();

// Builds one object with a fresh builder and adds it at the top of the scene.
void add_object(AppBackend* backend, Builder build) {
  auto builder = backend->create_editor_objects();
  // Calls the given member function on a builder made for this one object.
  auto object = ((*builder).*build)();
  backend->scene_model.host.add_object(object, nullptr);
  log_info("{} {} Add", utils::quoted_excerpt(object->get_name()), utils::quoted_excerpt(object->get_name()));
}

}  // namespace

void CreationTasks::add_cube() { add_object(backend, &EditorObjects::create_cube); }
void CreationTasks::add_sphere() { add_object(backend, &EditorObjects::create_sphere); }
void CreationTasks::add_cone() { add_object(backend, &EditorObjects::create_cone); }
void CreationTasks::add_plane() { add_object(backend, &EditorObjects::create_plane); }
void CreationTasks::add_dir_light() { add_object(backend, &EditorObjects::create_dir_light); }
void CreationTasks::add_spot_light() { add_object(backend, &EditorObjects::create_spot_light); }

std::shared_ptr<engine::VideoPlayerComponent> CreationTasks::add_video_player(
    const ui::GameObjectPtr& object, const std::shared_ptr<media::IMediaSource>& source) {
  auto& players = backend->assets->player_store();
  // The previous playback state carries over only when an old player is replaced; a new component
  // starts at state 0.
  std::int32_t state = 0;
  // The old player is detached from the component before the store removes its source, so the
  // component no longer holds it when the store drops it.
  if (auto present = object->get_component<engine::VideoPlayerComponent>()) {
    if (auto old_player = present->get_media_player()) {
      state = present->get_state();
      present->set_media_player(nullptr);
      players.remove_source(old_player);
    }
  } else {
    // A component is added only when there is none, so the lookup after add_player finds either
    // the old component or the new one.
    object->add_component(std::make_shared<engine::VideoPlayerComponent>());
  }
  // The player is registered under the object's name. It may come back null, and the loop below
  // checks for that.
  auto player = players.add_player(object->get_name(), source);
  auto component = object->get_component<engine::VideoPlayerComponent>();
  component->set_media_player(player);
  component->set_state(state);
  if (player) {
    // Sets every video source of the new player to clone frames.
    for (std::size_t index = 0; index < player->video_source_count(); ++index)
      player->video_source(static_cast<unsigned>(index))->set_clone_frames(true);
  }
  log_info("Video Player Add on Obj {}", utils::quoted_excerpt(object->get_name()));

  // The video shows only on objects that have a material. If the player has no texture, one is
  // allocated, set to update, and registered in the texture store. That texture then goes into the
  // ambient, diffuse and specular slots of the first material only.
  if (auto material = object->get_component<engine::MaterialComponent>()) {
    backend::IVideoPlayer* video_player = component->get_video_player();
    std::shared_ptr<backend::Texture> texture = video_player->texture();
    if (!texture) {
      texture = video_player->allocate_texture();
      video_player->set_texture(texture);
      video_player->set_texture_update(true);
      backend->assets->texture_store().add_texture(texture);
    }
    if (!material->materials().empty()) {
      backend::Material* first = material->materials().front();
      first->set_ambient_texture(texture);
      first->set_diffuse_texture(texture);
      first->set_specular_texture(texture);
    }
  }
  return component;
}

namespace {

constexpr const char* kFileSinkCreator = "File Sink";

// The stream description a file sink is configured with.
nlohmann::json make_sink_info(const VideoStreamInfo& video, const std::vector<AudioStreamInfo>& audios) {
  nlohmann::json info;
  info["v_info"] = {{"bit_rate", video.bit_rate},
                    {"dimension", {{"width", video.dimension.width}, {"height", video.dimension.height}}},
                    {"gop", video.gop},
                    {"time_base", {{"num", video.time_base.num}, {"den", video.time_base.den}}}};
  if (!audios.empty()) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& audio : audios) list.push_back({{"bit_rate", audio.bit_rate}, {"sample_rate", audio.sample_rate}});
    info["a_infos"] = std::move(list);
  }
  return info;
}

std::shared_ptr<engine::PipeComponent> selected_pipe(AppBackend* backend) {
  auto object = backend->selected_object();
  return object ? object->get_component<engine::PipeComponent>() : nullptr;
}

}  // namespace

void ModificationTasks::create_file_sink(const std::shared_ptr<engine::PipeComponent>& target, std::string_view name,
                                         const VideoStreamInfo& video, const std::vector<AudioStreamInfo>& audios,
                                         bool start) {
  MediaAssets* media = backend->workspace->media_assets();
  SinkCreator* creator = nullptr;
  // The creator is found by its display name, "File Sink". If there is none, the task returns
  // without logging anything.
  for (SinkCreator* candidate : media->sink_creators()) {
    if (candidate->display_name() == kFileSinkCreator) {
      creator = candidate;
      break;
    }
  }
  if (creator == nullptr) return;
  log_debug("File Sink Create {}");
  // The user's destination serves both as the sink's URL and as its name.
  const nlohmann::json config = {{"url", name}, {"name", name}, {"info", make_sink_info(video, audios)}};
  // The id is the literal prefix, a newline, and then the compact JSON. The creator must accept it
  // before create_by_id is called.
  const std::string id = std::string("File Media Sink\n") + config.dump();
  if (!creator->accepts(id)) {
    log_warn("File Sink Config Not Valid in Create PopUp");
    return;
  }
  const auto made = creator->create_by_id(id);
  // An empty result is no sink: the group would keep (and save) an entry that
  // records nothing.
  if (!made.source) {
    log_warn("File Sink not made for {}", utils::quoted_excerpt(name));
    return;
  }
  media->add_sink(creator->display_name(), made);
  auto streamer = backend->assets->streamer_store().add_streamer(made.title, made.source);
  if (!streamer) return;
  auto filter = RecordFilter::create(streamer, RecordSettings{std::string(name), video, audios});
  // The weak streamer handle is taken before the filter is moved into the pipe, because `filter`
  // is empty after the move.
  auto recording = filter->streamer();
  target->get_pipe()->add_filter(std::move(filter));
  if (start) {
    // Playback starts only if the streamer still lives at this point.
    if (auto running = recording.lock()) running->play();
  }
}

void ModificationTasks::create_file_sink_for_selection(std::string_view name, const VideoStreamInfo& video,
                                                       const std::vector<AudioStreamInfo>& audios, bool start) {
  if (auto pipe = selected_pipe(backend)) create_file_sink(pipe, name, video, audios, start);
}

void ModificationTasks::add_ext_window_filter(const std::shared_ptr<engine::PipeComponent>& target,
                                              const utils::ImgSize& size, bool start) {
  log_debug("Ext Window Filter");
  auto filter = ExtWindowFilter::create(size);
  // add_filter returns a weak handle, which is locked and cast back so that the filter can be
  // started. If the handle has already expired, nothing starts.
  const auto added =
      std::static_pointer_cast<ExtWindowFilter>(target->get_pipe()->add_filter(std::move(filter)).lock());
  if (start && added) added->start();
}

void ModificationTasks::add_ext_window_filter_for_selection(const utils::ImgSize& size, bool start) {
  if (auto pipe = selected_pipe(backend)) add_ext_window_filter(pipe, size, start);
}

namespace {

// The editor pipe's filters of one kind, in chain order, held while they are
// used: erasing the pipe meanwhile leaves none dangling.
template <class Filter>
std::vector<std::shared_ptr<Filter>> editor_pipe_filters(AppBackend* backend) {
  std::vector<std::shared_ptr<Filter>> found;
  // Returns an empty list when the default pipe object, its component or its pipe is missing.
  // Handles that no longer lock, or that hold filters of another kind, are skipped.
  auto pipe_object = backend->default_objects().pipe;
  auto pipe = pipe_object ? pipe_object->get_component<engine::PipeComponent>() : nullptr;
  if (!pipe || !pipe->get_pipe()) return found;
  for (const auto& handle : pipe->get_pipe()->filter_handles()) {
    if (auto wanted = std::dynamic_pointer_cast<Filter>(handle.lock())) found.push_back(std::move(wanted));
  }
  return found;
}

}  // namespace

void PresentationTasks::start_virtual_camera() { log_debug("Start Virtual Camera Not Implemented"); }
void PresentationTasks::stop_virtual_camera() { log_debug("Stop Virtual Camera Not Implemented"); }

void PresentationTasks::start_present_to_window() {
  log_info("Start Present to Window");
  const auto windows = editor_pipe_filters<ExtWindowFilter>(backend);
  // An existing window filter is restarted, and only the first one. Otherwise the create popup
  // opens for the default pipe. `running` becomes true only on the popup path.
  if (!windows.empty()) {
    windows.front()->start();
    return;
  }
  if (auto root = ui_root.lock()) open_window_ext_popup(root->popups(), true, backend->default_objects().pipe);
  running = true;
}

void PresentationTasks::start_recording() {
  log_info("Start Recording");
  // Starts the first recorder whose streamer is alive and not playing. When every streamer is
  // playing or gone, the create-streamer popup opens instead.
  for (const auto& recorder : editor_pipe_filters<RecordFilter>(backend)) {
    auto streamer = recorder->streamer().lock();
    if (streamer && !streamer->is_playing()) {
      streamer->play();
      return;
    }
  }
  if (auto root = ui_root.lock()) open_create_streamer_popup(root->popups(), true, backend->default_objects().pipe);
  running = true;
}

void PresentationTasks::stop_present_to_window() {
  log_info("Stop Presnt to Window Implemented");
  const auto windows = editor_pipe_filters<ExtWindowFilter>(backend);
  // Stops the first window filter only. `running` is cleared only when no window filter exists.
  if (!windows.empty()) {
    windows.front()->stop();
    return;
  }
  running = false;
}

void PresentationTasks::stop_recording() {
  log_info("Stop Recording");
  // Stops the first streamer that is not already stopped. `running` is cleared only when no such
  // streamer is found.
  for (const auto& recorder : editor_pipe_filters<RecordFilter>(backend)) {
    auto streamer = recorder->streamer().lock();
    if (streamer && !streamer->is_stopped()) {
      streamer->stop();
      return;
    }
  }
  running = false;
}

namespace ui {

void SelectionTasks::set_selected(const GameObjectPtr& object) {
  backend->set_selected_object(object);
  // The selection callbacks are installed lazily and only once, on the first call to set_selected
  // or set_select_pressed.
  if (!callbacks_installed) init_callbacks_();
}

GameObjectPtr SelectionTasks::selected() const { return backend->selected_object(); }

void SelectionTasks::set_select_pressed(bool flag) {
  if (!callbacks_installed) init_callbacks_();
  pressed = flag;
}

void SelectionTasks::set_move_mode() { backend->set_gizmo_mode(engine::kGizmoTranslate); }
void SelectionTasks::set_rotate_mode() { backend->set_gizmo_mode(engine::kGizmoRotate); }
void SelectionTasks::set_scale_mode() { backend->set_gizmo_mode(engine::kGizmoScale); }
bool SelectionTasks::is_move_mode() const { return backend->gizmo_mode() == engine::kGizmoTranslate; }
bool SelectionTasks::is_rotate_mode() const { return backend->gizmo_mode() == engine::kGizmoRotate; }
bool SelectionTasks::is_scale_mode() const { return backend->gizmo_mode() == engine::kGizmoScale; }

void SelectionTasks::init_callbacks_() {
  engine::SelectionCallbacks callbacks;
  // Each lambda captures `this` and reads its field at every call, so the back end sees later
  // changes. SelectionTasks must outlive the back end's use of these lambdas.
  callbacks.select_point = [this] { return select_point; };
  callbacks.select_enabled = [this] { return enabled; };
  callbacks.select_pressed = [this] {
    // Edge detection: this returns true only on the first poll after `pressed` turns from false to
    // true. Holding the press across three polls gives true, false, false; a release followed by a
    // new press gives true again.
    const bool rising = pressed && !pressed_before;
    pressed_before = pressed;
    return rising;
  };
  backend->set_selection_callbacks(callbacks);
  callbacks_installed = true;
}

std::optional<std::string> UserProfileService::user_name() const { return backend->user_name(); }

}  // namespace ui

namespace {
template <class PopUp>
void open_workspace_popup(const std::weak_ptr<ImContextBase>& ui_root) {
  // If the UI root has expired, the task logs this and opens nothing.
  auto root = ui_root.lock();
  if (!root) {
    log_debug("IMContext Not Lock");
    return;
  }
  root->popups().add_popup(std::make_unique<PopUp>());
}
}  // namespace

void WorkspaceTasks::open_load_workspace() { open_workspace_popup<LoadWorkspacePopup>(ui_root); }

void WorkspaceTasks::open_save_workspace() { open_workspace_popup<SaveWorkspacePopup>(ui_root); }

}  // namespace corvan::k5
