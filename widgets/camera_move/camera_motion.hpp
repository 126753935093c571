#pragma once
// The camera moves of the camera-positions widget as plain arithmetic:
// stored poses, animated slides between them and slow continuous moves.

#include <array>
#include <cstdint>
#include <functional>
#include <glm/vec3.hpp>
#include <map>
#include <string>
#include <string_view>

namespace corvan::k5 {

// One camera transform: translation, Euler angles in radians, scale.
struct CameraPose {
  glm::vec3 translate{0.0f, 0.0f, 0.0f};
  glm::vec3 rotate{0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f, 1.0f, 1.0f};

  friend bool operator==(const CameraPose&, const CameraPose&) = default;
};

// Whether every value of the pose is a finite number.
bool is_finite_pose(const CameraPose& pose);

struct CameraPosition {
  CameraPose pose;
  std::string name;

  friend bool operator==(const CameraPosition&, const CameraPosition&) = default;
};

using Easing = std::function<float(float)>;
// Style name to a factory of its easing; iterated in name order.
using SlideStyle = std::map<std::string, std::function<Easing()>>;
// "Linear", "Smooth" and "Step".
SlideStyle make_slide_styles();
inline constexpr int default_slide_style = 1;                   // "Smooth"
inline constexpr std::int64_t default_slide_duration = 750000;  // microseconds

struct CameraSlide {
  Easing easing;
  CameraPose start;
  CameraPose end;
  std::int64_t duration = 0;    // microseconds
  std::int64_t start_time = 0;  // steady-clock nanoseconds
  bool finished = false;
};

// The pose a slide puts the camera in at `now` (steady-clock nanoseconds):
// the exact end, with `finished` set, once more than its duration has passed.
CameraPose slide_pose(CameraSlide& slide, std::int64_t now);

// The directions of slow-motion moves; their labels are button texts and,
// after "slow_", remote commands.
enum SlowMotionDirection : int {
  slow_front = 0,
  slow_back,
  slow_right,
  slow_left,
  slow_up,
  slow_down,
  slow_left_front,
  slow_left_back,
  slow_right_front,
  slow_right_back,
  slow_clockwise,
  slow_anticlockwise,
  slow_stop,
};
inline constexpr std::array<std::string_view, 13> slow_motion_labels = {
    "Front",  "Back",      "Right",           "Left", "Up", "Down", "L Front", "L Back", "R Front",
    "R Back", "Clockwise", "Anti-clock wise", "Stop"};
inline constexpr glm::vec3 slow_front_reference{0.0f, 0.0f, 1.0f};
inline constexpr glm::vec3 slow_up_reference{0.0f, 1.0f, 0.0f};
inline constexpr float default_slow_speed = 0.1f;

// One frame of a slow-motion move of `speed` scene units per second over a
// frame of `frame_ms` milliseconds, applied to a camera's local transform. A
// step that would leave a value of the transform not finite is not taken.
void slow_move_step(glm::vec3& translate, glm::vec3& rotate, int direction, float speed, double frame_ms);

}  // namespace corvan::k5
