/*
 * Names easing curves, blends a camera pose along a timed slide, and moves a camera a small step
 * per frame in one slow direction. make_slide_styles maps each name to a factory of an easing
 * function. slide_pose runs the elapsed fraction of a slide through its easing and blends
 * translate, rotate and scale component by component, and it marks the slide finished once it is
 * past its end. slow_move_step works on copies of the camera's translation and rotation. It writes
 * them back only when is_finite_pose accepts the result.
 */
#include "widgets/camera_move/camera_motion.hpp"

#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <limits>

namespace corvan::k5 {

namespace {
// The weight e picks the end: e = 0 gives start, e = 1 gives end, and e = 0.25 between 2 and 6
// gives 3.
float lerp(float start, float end, float e) { return e * end + (1.0f - e) * start; }

glm::vec3 lerp(const glm::vec3& start, const glm::vec3& end, float e) {
  return {lerp(start.x, end.x, e), lerp(start.y, end.y, e), lerp(start.z, end.z, e)};
}
}  // namespace

// Each entry builds a fresh Easing from the elapsed fraction. "Step" stays at 0 up to and
// including 0.5, then jumps to 1.
SlideStyle make_slide_styles() {
  SlideStyle styles;
  styles.emplace("Linear", [] { return Easing([](float x) { return x; }); });
  styles.emplace("Smooth", [] { return Easing([](float x) { return std::sin(x * 22.0f / 14.0f); }); });
  styles.emplace("Step", [] { return Easing([](float x) { return x > 0.5f ? 1.0f : 0.0f; }); });
  return styles;
}

// now and start_time are in milliseconds and duration in seconds: a slide started at 1000, with
// now 3000 and duration 4, gives t = 0.5, which is halfway under "Linear". At t exactly 1 the pose
// is still blended; only past 1 is the slide finished and its end returned.
CameraPose slide_pose(CameraSlide& slide, std::int64_t now) {
  // A slide without a duration has nothing to animate; it ends at once
  // instead of dividing by zero.
  const double t = slide.duration > 0
                       ? (static_cast<double>(now - slide.start_time) / 1000.0) / static_cast<double>(slide.duration)
                       : 2.0;
  if (t > 1.0) {
    slide.finished = true;
    return slide.end;
  }
  const float e = slide.easing(static_cast<float>(t));
  return {lerp(slide.start.translate, slide.end.translate, e), lerp(slide.start.rotate, slide.end.rotate, e),
          lerp(slide.start.scale, slide.end.scale, e)};
}

bool is_finite_pose(const CameraPose& pose) {
  for (const glm::vec3* vector : {&pose.translate, &pose.rotate, &pose.scale}) {
    if (!std::isfinite(vector->x) || !std::isfinite(vector->y) || !std::isfinite(vector->z)) return false;
  }
  return true;
}

void slow_move_step(glm::vec3& camera_translate, glm::vec3& camera_rotate, int direction, float speed,
                    double frame_ms) {
  // Directions outside the slow range, slow_stop included, leave the camera unmoved.
  if (direction < slow_front || direction >= slow_stop) return;
  glm::vec3 translate = camera_translate;
  glm::vec3 rotate = camera_rotate;
  const glm::quat orientation(rotate);
  const glm::vec3 front = orientation * slow_front_reference;
  const glm::vec3 right = glm::cross(front, slow_up_reference);
  // speed is per second: speed 2 over a 16 ms frame gives a step of 0.032.
  const double exact_step = static_cast<double>(speed) * (frame_ms / 1000.0);
  // The comparison is negated so that a NaN step returns as well.
  if (!(std::fabs(exact_step) <= std::numeric_limits<float>::max())) return;
  const float step = static_cast<float>(exact_step);
  // Sideways, vertical and diagonal moves go half a step along each axis they use.
  const float half = step * 0.5f;
  switch (direction) {
    case slow_front:
      translate += step * front;
      break;
    case slow_back:
      translate -= step * front;
      break;
    case slow_right:
      translate += half * right;
      break;
    case slow_left:
      translate -= half * right;
      break;
    case slow_up:
      translate.y += half;
      break;
    case slow_down:
      translate.y -= half;
      break;
    case slow_left_front:
      translate += half * front, translate -= half * right;
      break;
    case slow_left_back:
      translate -= half * front, translate -= half * right;
      break;
    case slow_right_front:
      translate += half * front, translate += half * right;
      break;
    case slow_right_back:
      translate -= half * front, translate += half * right;
      break;
    // Turning changes only rotate.y, by one twentieth of the step.
    case slow_clockwise:
      rotate.y -= step / 20.0f;
      break;
    case slow_anticlockwise:
      rotate.y += step / 20.0f;
      break;
    default:
      break;
  }
  // A huge speed would carry the camera to infinity, and from there into the
  // saved positions; the camera stays where it is instead.
  if (!is_finite_pose({translate, rotate, glm::vec3(1.0f)})) return;
  camera_translate = translate;
  camera_rotate = rotate;
}

}  // namespace corvan::k5
