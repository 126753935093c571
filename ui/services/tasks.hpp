#pragma once
// The task interfaces of the application service: what the widgets, menus
// and pop-ups may ask of the editor besides its back end.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvan::engine {
class IGameObject;
class PipeComponent;
class VideoPlayerComponent;
}  // namespace corvan::engine

namespace corvan::media {
class IMediaSource;
}

namespace corvan::utils {
struct ImgSize;
}

namespace corvan::k5 {
struct VideoStreamInfo;
struct AudioStreamInfo;
}  // namespace corvan::k5

namespace corvan::k5::ui {

using GameObjectPtr = std::shared_ptr<engine::IGameObject>;

// Ready-made scene objects and video screens.
class ICreation {
 public:
  virtual ~ICreation() = default;
  virtual void add_cube() = 0;
  virtual void add_sphere() = 0;
  virtual void add_cone() = 0;
  virtual void add_plane() = 0;
  virtual void add_dir_light() = 0;
  virtual void add_spot_light() = 0;
  // Kinds of objects the editor does not make yet; they do nothing.
  virtual void add_point_light() = 0;
  virtual void add_camera() = 0;
  virtual void add_screen() = 0;
  virtual void import_model(std::string_view path) = 0;
  // Gives the object a media player for the source (named after the object)
  // and shows the player's video on the object's first material.
  virtual std::shared_ptr<engine::VideoPlayerComponent> add_video_player(
      const GameObjectPtr& object, const std::shared_ptr<media::IMediaSource>& source) = 0;
};

// Outputs attached to a camera-to-screen pipe.
class IObjectModification {
 public:
  virtual ~IObjectModification() = default;
  virtual void create_file_sink(const std::shared_ptr<engine::PipeComponent>& target, std::string_view name,
                                const VideoStreamInfo& video, const std::vector<AudioStreamInfo>& audios,
                                bool start) = 0;
  virtual void create_file_sink_for_selection(std::string_view name, const VideoStreamInfo& video,
                                              const std::vector<AudioStreamInfo>& audios, bool start) = 0;
  virtual void add_ext_window_filter(const std::shared_ptr<engine::PipeComponent>& target, const utils::ImgSize& size,
                                     bool start) = 0;
  virtual void add_ext_window_filter_for_selection(const utils::ImgSize& size, bool start) = 0;
};

// Presentation outputs of the editor pipe.
class IPresentation {
 public:
  virtual ~IPresentation() = default;
  virtual void start_virtual_camera() = 0;
  virtual void start_present_to_window() = 0;
  virtual void start_recording() = 0;
  virtual void stop_present_to_window() = 0;
  virtual void stop_virtual_camera() = 0;
  virtual void stop_recording() = 0;
  // A hint for widgets: an output was asked for and none was found to start.
  virtual bool is_output_running() const = 0;
};

// Editor settings; nothing is kept yet.
class ISettings {
 public:
  virtual ~ISettings() = default;
  virtual void load_settings() = 0;
  virtual bool has_unsaved_settings() const = 0;
  virtual void save_settings() = 0;
};

// The selection, the pointer input the selection filter reads, and the gizmo mode.
class ISelectionTasks {
 public:
  virtual ~ISelectionTasks() = default;
  virtual void set_selected(const GameObjectPtr& object) = 0;  // empty clears the selection
  virtual GameObjectPtr selected() const = 0;
  virtual void set_select_point(std::array<std::uint32_t, 2> point) = 0;  // pixels of the shown screen
  virtual void set_select_pressed(bool pressed) = 0;
  virtual void set_select_enabled(bool enabled) = 0;
  virtual void set_move_mode() = 0;
  virtual void set_rotate_mode() = 0;
  virtual void set_scale_mode() = 0;
  virtual bool is_move_mode() const = 0;
  virtual bool is_rotate_mode() const = 0;
  virtual bool is_scale_mode() const = 0;
};

class IUserProfile {
 public:
  virtual ~IUserProfile() = default;
  virtual std::optional<std::string> user_name() const = 0;
};

// Opens the workspace pop-ups.
class IWorkspace {
 public:
  virtual ~IWorkspace() = default;
  virtual void open_load_workspace() = 0;
  virtual void open_save_workspace() = 0;
};

class IActionTasks {
 public:
  virtual ~IActionTasks() = default;
  virtual ICreation& creation() = 0;
  virtual IObjectModification& modification() = 0;
  virtual IPresentation& presentation() = 0;
  virtual ISettings& settings() = 0;
  virtual ISelectionTasks& selection() = 0;
  virtual void reserved() = 0;  // does nothing
};

}  // namespace corvan::k5::ui
