#pragma once
// Flies a camera with the keyboard: moves along its forward, side and up
// vectors and turns it, scaled by the frame time its time source gives.

#include <chrono>
#include <functional>
#include <glm/vec3.hpp>

namespace corvan::k5 {

class TransformController {
 public:
  using TimeSource = std::function<std::chrono::duration<float>()>;

  void set_time_source(TimeSource source) { time_ = std::move(source); }

  void move_forward(glm::vec3& translate) const { translate += delta() * speed_ * forward_; }
  void move_back(glm::vec3& translate) const { translate += delta() * speed_ * -forward_; }
  void move_side(glm::vec3& translate) const;
  void move_against_side(glm::vec3& translate) const;
  void move_up(glm::vec3& translate) const { translate += delta() * speed_ * up_; }
  void move_down(glm::vec3& translate) const { translate += delta() * speed_ * -up_; }
  // Turning also turns the forward vector with the whole rotation.
  void increase_pitch(glm::vec3& rotate) { turn(rotate, 0, sensitivity_); }
  void decrease_pitch(glm::vec3& rotate) { turn(rotate, 0, -sensitivity_); }
  void increase_yaw(glm::vec3& rotate) { turn(rotate, 1, sensitivity_); }
  void decrease_yaw(glm::vec3& rotate) { turn(rotate, 1, -sensitivity_); }

  const glm::vec3& forward() const { return forward_; }
  const glm::vec3& up() const { return up_; }

 private:
  float delta() const { return time_ ? time_().count() : 0.0f; }
  void turn(glm::vec3& rotate, int axis, float rate);

  TimeSource time_;
  float speed_ = 3.0f;        // scene units per second
  float sensitivity_ = 0.5f;  // radians per second
  glm::vec3 forward_{0.0f, 0.0f, 1.0f};
  glm::vec3 up_{0.0f, 1.0f, 0.0f};
};

}  // namespace corvan::k5
