/*
 * Side moves go along cross(up, forward), which is +x for the default vectors; turning adds rate
 * times the frame delta to one Euler angle and rebuilds forward from the whole rotation.
 */
#include "widgets/screen_display/transform_controller.hpp"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

namespace corvan::k5 {

void TransformController::move_side(glm::vec3& translate) const {
  translate += delta() * speed_ * glm::cross(up_, forward_);
}

void TransformController::move_against_side(glm::vec3& translate) const {
  translate += delta() * speed_ * -glm::cross(up_, forward_);
}

void TransformController::turn(glm::vec3& rotate, int axis, float rate) {
  rotate[axis] += delta() * rate;
  forward_ = glm::quat(rotate) * glm::vec3(0.0f, 0.0f, 1.0f);
}

}  // namespace corvan::k5
