#include "app/task_objects.hpp"

#include <stdexcept>

#include "app/app_backend.hpp"
#include "app/engine_controller.hpp"
#include "engine/components/pipe_component.hpp"
#include "engine/scene/game_object.hpp"
#include "engine/selection/selection_callbacks.hpp"
#include "foundation/log.hpp"

namespace corvan::k5 {

namespace {

using Builder = ui::GameObjectPtr (EditorObjects::*)();

// Builds one object with a fresh builder and adds it at the top of the scene.
void add_object(AppBackend* backend, Builder build) {
  auto builder = backend->create_editor_objects();
  auto object = ((*builder).*build)();
  backend->scene_model.host.add_object(object, nullptr);
  log_info("{} {} Add", object->get_name(), object->get_name());
}

}  // namespace

void CreationTasks::add_cube() { add_object(backend, &EditorObjects::create_cube); }
void CreationTasks::add_sphere() { add_object(backend, &EditorObjects::create_sphere); }
void CreationTasks::add_cone() { add_object(backend, &EditorObjects::create_cone); }
void CreationTasks::add_plane() { add_object(backend, &EditorObjects::create_plane); }
void CreationTasks::add_dir_light() { add_object(backend, &EditorObjects::create_dir_light); }
void CreationTasks::add_spot_light() { add_object(backend, &EditorObjects::create_spot_light); }

std::shared_ptr<engine::VideoPlayerComponent> CreationTasks::add_video_player(
    const ui::GameObjectPtr&, const std::shared_ptr<media::IMediaSource>&) {
  throw std::logic_error("Video players need the media assets, which are not part of this build");
}

void ModificationTasks::create_file_sink(const std::shared_ptr<engine::PipeComponent>&, std::string_view,
                                         const VideoStreamInfo&, const std::vector<AudioStreamInfo>&, bool) {
  // No sink creator named "File Sink" is registered, so nothing is made.
}

void ModificationTasks::create_file_sink_for_selection(std::string_view name, const VideoStreamInfo& video,
                                                       const std::vector<AudioStreamInfo>& audios, bool start) {
  auto object = backend->selected_object();
  if (!object) return;
  if (auto pipe = object->get_component<engine::PipeComponent>()) create_file_sink(pipe, name, video, audios, start);
}

void ModificationTasks::add_ext_window_filter(const std::shared_ptr<engine::PipeComponent>&, const utils::ImgSize&,
                                              bool) {
  log_warn("Presentation windows are not part of this build");
}

void ModificationTasks::add_ext_window_filter_for_selection(const utils::ImgSize& size, bool start) {
  auto object = backend->selected_object();
  if (!object) return;
  if (auto pipe = object->get_component<engine::PipeComponent>()) add_ext_window_filter(pipe, size, start);
}

void PresentationTasks::start_virtual_camera() { log_debug("Start Virtual Camera Not Implemented"); }
void PresentationTasks::stop_virtual_camera() { log_debug("Stop Virtual Camera Not Implemented"); }

void PresentationTasks::start_present_to_window() {
  log_info("Start Present to Window");
  log_warn("Presentation windows are not part of this build");
  running = true;
}

void PresentationTasks::start_recording() {
  log_info("Start Recording");
  running = true;
}

void PresentationTasks::stop_present_to_window() {
  log_info("Stop Presnt to Window Implemented");
  running = false;
}

void PresentationTasks::stop_recording() {
  log_info("Stop Recording");
  running = false;
}

namespace ui {

void SelectionTasks::set_selected(const GameObjectPtr& object) {
  backend->set_selected_object(object);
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
  callbacks.select_point = [this] { return select_point; };
  callbacks.select_enabled = [this] { return enabled; };
  callbacks.select_pressed = [this] {
    const bool rising = pressed && !pressed_before;
    pressed_before = pressed;
    return rising;
  };
  backend->set_selection_callbacks(callbacks);
  callbacks_installed = true;
}

std::optional<std::string> UserProfileService::user_name() const { return backend->user_name(); }

}  // namespace ui

void WorkspaceTasks::open_load_workspace() {
  if (ui_root.expired()) {
    log_debug("IMContext Not Lock");
    return;
  }
  log_warn("Workspace pop-ups are not part of this build");
}

void WorkspaceTasks::open_save_workspace() {
  if (ui_root.expired()) {
    log_debug("IMContext Not Lock");
    return;
  }
  log_warn("Workspace pop-ups are not part of this build");
}

}  // namespace corvan::k5
