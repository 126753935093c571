/*
 * Builds the projection, view and model matrices that the passes upload. Projections combine a
 * fixed near/far perspective with an optional remap of clip depth to 0..1. Camera views come from
 * the camera's pose through lookAtRH, and light views add guards for degenerate directions. Model
 * matrices compose translation, rotation and scale from an instance's arrays.
 */
#include "backend/passes/pass_matrices.hpp"

#include <cmath>
#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

namespace corvan::backend {

namespace {
// The single-precision values of -(f + n) / (f - n) and -2 f n / (f - n) for n 0.1, f 100.
constexpr float kDepthScale = -1.002002f;
constexpr float kDepthOffset = -0.2002002f;

glm::vec3 vec3_of(const std::array<float, 3>& values) { return {values[0], values[1], values[2]}; }
// glm::quat takes w first, while the instance stores x, y, z, w, so element 3 moves to the front.
glm::quat quat_of(const std::array<float, 4>& xyzw) { return glm::quat(xyzw[3], xyzw[0], xyzw[1], xyzw[2]); }
}  // namespace

glm::mat4 pass_perspective(float aspect) { return pass_perspective(std::tan(22.5f), aspect); }

glm::mat4 pass_perspective(float tan_half_fovy, float aspect) {
  const float t = tan_half_fovy;
  glm::mat4 p(0.0f);
  p[0][0] = 1.0f / (t * aspect);
  p[1][1] = 1.0f / t;
  p[2][2] = kDepthScale;
  // Column 2, row 3: clip w becomes minus the eye-space z, which the perspective divide then uses.
  p[2][3] = -1.0f;
  p[3][2] = kDepthOffset;
  return p;
}

glm::mat4 pass_depth_remap() {
  glm::mat4 scale(1.0f);
  scale[2][2] = 0.5f;
  // Applied in clip space, depth becomes 0.5 z + 0.5 w, so after the divide -1 maps to 0 and 1
  // maps to 1.
  return glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 0.5f)) * scale;
}

float pass_aspect(std::uint64_t width, std::uint64_t height) {
  return static_cast<float>(width) / static_cast<float>(height);
}

glm::mat4 pass_projection(std::uint64_t width, std::uint64_t height) {
  return pass_depth_remap() * pass_perspective(pass_aspect(width, height));
}

glm::mat4 camera_view(const glm::vec3& position, const glm::quat& rotation, const glm::vec3& front,
                      const glm::vec3& up) {
  const glm::mat4 world = glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation);
  // The origin has w 1 and picks up the translation, so the eye is the position; front and up use
  // w 0 and are only rotated.
  const glm::vec3 eye = glm::vec3(world * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  const glm::vec3 forward = glm::vec3(world * glm::vec4(front, 0.0f));
  const glm::vec3 rotated_up = glm::vec3(world * glm::vec4(up, 0.0f));
  return glm::lookAtRH(eye, eye + forward, rotated_up);
}

glm::mat4 camera_view(const Camera& camera) {
  return camera_view(camera.position, camera.orientation, camera.front_vector, camera.up_vector);
}

glm::mat4 model_matrix(const glm::vec3& position, const glm::quat& rotation, const glm::vec3& scale) {
  return glm::translate(glm::mat4(1.0f), position) * (glm::mat4_cast(rotation) * glm::scale(glm::mat4(1.0f), scale));
}

glm::mat4 model_matrix(const Instance& instance) {
  return model_matrix(vec3_of(instance.translation), quat_of(instance.rotation), vec3_of(instance.scale));
}

glm::mat4 model_view_matrix(const Instance& instance, const Camera& camera) {
  return camera_view(camera) * model_matrix(instance);
}

glm::mat4 light_view(const glm::vec3& eye, const glm::vec3& direction) {
  constexpr float kTiny = 1e-12f;
  glm::vec3 look = direction;
  if (glm::dot(look, look) <= kTiny) look = glm::vec3(0.0f, 0.0f, -1.0f);
  glm::vec3 up(0.0f, 1.0f, 0.0f);
  const glm::vec3 side = glm::cross(glm::normalize(look), up);
  // The cross product vanishes when the look is parallel to y: direction (0, -5, 0) normalises to
  // (0, -1, 0), its cross with (0, 1, 0) is zero, and up switches to z.
  if (glm::dot(side, side) <= 1e-10f) up = glm::vec3(0.0f, 0.0f, 1.0f);
  return glm::lookAtRH(eye, eye + look, up);
}

glm::mat4 light_view_projection(float aspect, const glm::vec3& position, const glm::vec3& direction) {
  return pass_perspective(aspect) * light_view(position, direction);
}

}  // namespace corvan::backend
