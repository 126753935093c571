#pragma once
// "Camera Move Widget": stored camera positions, animated slides between
// them, slow-motion moves and the commands of a phone, for one camera of the
// scene chosen by the presenter.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/popups/text_buffer.hpp"
#include "ui/widgets/widget_window.hpp"
#include "widgets/camera_move/camera_motion.hpp"
#include "widgets/camera_move/remote_control.hpp"

namespace corvan::engine {
class IGameObject;
class Scene;
class TranslationComponent;
}  // namespace corvan::engine

namespace corvan::k5 {

class PathInbox;

class CameraMove2Widget : public WidgetInterface, private IRemoteTarget {
 public:
  explicit CameraMove2Widget(std::string_view window_name);
  ~CameraMove2Widget() override;

  void draw_contents() override;
  void update() override;
  // Cam_Points.json in the folder; throws std::runtime_error when it cannot
  // be written or read (the positions then stay as they were).
  void save_to_workspace(const std::filesystem::path& folder) override;
  void load_from_workspace(const std::filesystem::path& folder) override;
  void exit_present_view() override { present_view_ = 0; }
  void enter_present_view() override { present_view_ = 1; }

  // The camera the moves act on; it is dropped as soon as it leaves the scene.
  void select_camera(const std::shared_ptr<engine::IGameObject>& camera);
  std::shared_ptr<engine::IGameObject> selected_camera();
  // Stores the camera's current pose under the text of the name field; a pose
  // that is not finite is refused (logged) and nothing is stored.
  void add_current_point();
  // Slides to position i and highlights its row.
  void go_to(std::size_t index);
  void start_slide(const CameraPose& target);
  void delete_position(std::size_t index);
  void clear_positions() { positions_.clear(); }

  const std::vector<CameraPosition>& positions() const { return positions_; }
  TextBuffer<50>& position_name() { return position_name_; }
  TextBuffer<100>& user_name() { return user_name_; }
  TextBuffer<300>& save_folder() { return save_folder_; }
  TextBuffer<100>& save_file_name() { return save_file_name_; }
  TextBuffer<400>& load_path() { return load_path_; }
  const std::string& warning_text() const { return warning_text_; }
  const CameraSlide* slide() const { return slide_.get(); }
  int direction() const { return direction_; }
  void set_direction(int direction) override { direction_ = direction; }
  float speed() const { return speed_; }
  // A speed that is not finite is refused; the speed stays as it was.
  void set_speed(float speed) {
    if (std::isfinite(speed)) speed_ = speed;
  }
  int style_index() const { return style_index_; }
  void set_style_index(int index) { style_index_ = index; }
  std::int64_t slide_duration() const { return slide_duration_; }
  void set_slide_duration(std::int64_t microseconds) { slide_duration_ = microseconds; }
  std::int8_t last_jumped() const { return last_jumped_; }
  bool in_present_view() const { return present_view_ == 1; }
  RemoteControl& remote() { return remote_; }

 private:
  // IRemoteTarget
  void press_arrow(bool right) override;
  std::size_t position_count() const override { return positions_.size(); }
  void slide_to_position(std::size_t index) override;

  engine::Scene* scene();
  // The selected camera's transform, when the camera is still in the scene.
  engine::TranslationComponent* camera_transform();
  void draw_camera_choice();
  void draw_connection();
  void draw_stop_button();
  void draw_jump_tab();
  void draw_slow_motion_tab();
  void load_data_from_file();
  void save_camera_positions();
  void choose_path(const char* title, bool pick_file, std::vector<std::string> extensions, int file_type,
                   const std::shared_ptr<PathInbox>& inbox);

  std::weak_ptr<engine::IGameObject> camera_;
  std::vector<CameraPosition> positions_;
  TextBuffer<50> position_name_;
  float speed_ = default_slow_speed;
  int direction_ = slow_stop;
  std::unique_ptr<CameraSlide> slide_;
  SlideStyle slide_styles_;
  int style_index_ = default_slide_style;
  std::int64_t slide_duration_ = default_slide_duration;
  TextBuffer<300> save_folder_;
  TextBuffer<100> save_file_name_;
  TextBuffer<400> load_path_;
  TextBuffer<100> user_name_;
  std::string warning_text_;
  std::int8_t last_jumped_ = -1;
  int present_view_ = 0;
  std::shared_ptr<PathInbox> chosen_folder_;
  std::shared_ptr<PathInbox> chosen_file_;
  RemoteControl remote_;
};

}  // namespace corvan::k5
