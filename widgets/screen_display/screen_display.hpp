#pragma once
// "Screen Display": the picture of the scene's screen that renders into a
// texture, with its aspect kept; picks objects with the mouse, switches the
// gizmo and flies the camera that feeds the screen with the keyboard.

#include <chrono>
#include <memory>
#include <string_view>

#include "ui/widgets/widget_window.hpp"
#include "widgets/screen_display/transform_controller.hpp"

namespace corvan::engine {
class IGameObject;
class Scene;
}  // namespace corvan::engine

namespace corvan::k5 {

class ScreenDisplay : public WidgetInterface {
 public:
  explicit ScreenDisplay(std::string_view window_name);
  ~ScreenDisplay() override;

  void draw_contents() override;

  std::shared_ptr<engine::IGameObject> screen_object() { return alive(screen_); }
  std::shared_ptr<engine::IGameObject> camera_object() { return alive(camera_); }
  float frame_time() const { return frame_time_.count(); }

 private:
  engine::Scene* scene();
  // The object while it is still in the scene.
  std::shared_ptr<engine::IGameObject> alive(const std::weak_ptr<engine::IGameObject>& object);
  void find_screen_and_camera(engine::Scene& scene);
  void switch_gizmo();
  void fly_camera();

  std::weak_ptr<engine::IGameObject> screen_;
  std::weak_ptr<engine::IGameObject> camera_;
  bool initialised_ = false;
  std::chrono::steady_clock::time_point last_time_;
  std::chrono::duration<float> frame_time_{0.0f};
  TransformController controller_;
};

}  // namespace corvan::k5
