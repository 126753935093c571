/*
 * Groups the application's task objects, each a thin implementation of a UI service interface that
 * holds a raw pointer to the same AppBackend. ActionTasks owns one creation, modification,
 * presentation, settings and selection object, builds all five from one backend, and hands them
 * out by interface reference. The presentation and workspace objects also keep a weak reference to
 * the UI root, set after construction through set_ui_root. SelectionTasks keeps the pointer point,
 * the pressed, enabled and callback flags as its own state between calls.
 */
#pragma once
// The task objects of the application service, each over the editor back end.

#include <array>
#include <cstdint>
#include <memory>

#include "ui/services/tasks.hpp"

namespace corvan::k5 {

class AppBackend;
class ImContextBase;

class CreationTasks final : public ui::ICreation {
 public:
  // The pointer is stored as given and never deleted here, so the backend must outlive this
  // object; every task class below follows the same rule.
  explicit CreationTasks(AppBackend* backend) : backend(backend) {}
  void add_cube() override;
  void add_sphere() override;
  void add_cone() override;
  void add_plane() override;
  void add_dir_light() override;
  void add_spot_light() override;
  void add_point_light() override {}
  void add_camera() override {}
  void add_screen() override {}
  void import_model(std::string_view) override {}
  std::shared_ptr<engine::VideoPlayerComponent> add_video_player(
      const ui::GameObjectPtr& object, const std::shared_ptr<media::IMediaSource>& source) override;

 private:
  AppBackend* backend;
};

class ModificationTasks final : public ui::IObjectModification {
 public:
  explicit ModificationTasks(AppBackend* backend) : backend(backend) {}
  void create_file_sink(const std::shared_ptr<engine::PipeComponent>& target, std::string_view name,
                        const VideoStreamInfo& video, const std::vector<AudioStreamInfo>& audios, bool start) override;
  void create_file_sink_for_selection(std::string_view name, const VideoStreamInfo& video,
                                      const std::vector<AudioStreamInfo>& audios, bool start) override;
  void add_ext_window_filter(const std::shared_ptr<engine::PipeComponent>& target, const utils::ImgSize& size,
                             bool start) override;
  void add_ext_window_filter_for_selection(const utils::ImgSize& size, bool start) override;

 private:
  AppBackend* backend;
};

class PresentationTasks final : public ui::IPresentation {
 public:
  explicit PresentationTasks(AppBackend* backend) : backend(backend) {}
  void start_virtual_camera() override;
  void start_present_to_window() override;
  void start_recording() override;
  void stop_present_to_window() override;
  void stop_virtual_camera() override;
  void stop_recording() override;
  // Reports the stored flag, which starts false; no inline member writes it, so only the
  // out-of-line start and stop methods can change it.
  bool is_output_running() const override { return running; }

  // Held weakly so this object does not keep the UI context alive; a user must lock it and cope
  // with an expired root.
  void set_ui_root(const std::weak_ptr<ImContextBase>& root) { ui_root = root; }

 private:
  AppBackend* backend;
  std::weak_ptr<ImContextBase> ui_root;
  bool running = false;
};

class SettingsTasks final : public ui::ISettings {
 public:
  explicit SettingsTasks(AppBackend* backend) : backend(backend) {}
  void load_settings() override {}
  bool has_unsaved_settings() const override { return false; }
  void save_settings() override {}

 private:
  [[maybe_unused]] AppBackend* backend;
};

namespace ui {

class SelectionTasks final : public ISelectionTasks {
 public:
  explicit SelectionTasks(AppBackend* backend) : backend(backend) {}
  void set_selected(const GameObjectPtr& object) override;
  GameObjectPtr selected() const override;
  // Stored as given with no range check; until the first call the point is {0, 0}.
  void set_select_point(std::array<std::uint32_t, 2> point) override { select_point = point; }
  void set_select_pressed(bool flag) override;
  // Selection starts disabled, because the flag is false until this is called with true.
  void set_select_enabled(bool flag) override { enabled = flag; }
  void set_move_mode() override;
  void set_rotate_mode() override;
  void set_scale_mode() override;
  bool is_move_mode() const override;
  bool is_rotate_mode() const override;
  bool is_scale_mode() const override;

 private:
  void init_callbacks_();

  AppBackend* backend;
  std::array<std::uint32_t, 2> select_point{0, 0};
  bool pressed = false;
  bool enabled = false;
  bool callbacks_installed = false;
  bool pressed_before = false;  // the pressed flag at the callback's previous call
};

class UserProfileService final : public IUserProfile {
 public:
  explicit UserProfileService(AppBackend* backend) : backend(backend) {}
  std::optional<std::string> user_name() const override;

 private:
  AppBackend* backend;
};

class ActionTasks final : public IActionTasks {
 public:
  // Every part receives the same backend pointer; members are built in declaration order, which
  // this list follows.
  explicit ActionTasks(AppBackend* backend)
      : creation_(backend), modification_(backend), presentation_(backend), settings_(backend), selection_(backend) {}
  // Each accessor returns a reference to a member, valid only while this ActionTasks exists.
  ICreation& creation() override { return creation_; }
  IObjectModification& modification() override { return modification_; }
  IPresentation& presentation() override { return presentation_; }
  ISettings& settings() override { return settings_; }
  ISelectionTasks& selection() override { return selection_; }
  void reserved() override {}

  // Gives the concrete type, which the interface accessor hides, so that set_ui_root can be
  // reached on the presentation part.
  PresentationTasks& presentation_tasks() { return presentation_; }

 private:
  CreationTasks creation_;
  ModificationTasks modification_;
  PresentationTasks presentation_;
  SettingsTasks settings_;
  SelectionTasks selection_;
};

}  // namespace ui

// Unlike the other task objects this one takes no backend; it is default-constructed and its root
// stays empty until set_ui_root is called.
class WorkspaceTasks final : public ui::IWorkspace {
 public:
  void open_load_workspace() override;
  void open_save_workspace() override;
  void set_ui_root(const std::weak_ptr<ImContextBase>& root) { ui_root = root; }

 private:
  std::weak_ptr<ImContextBase> ui_root;
};

}  // namespace corvan::k5
