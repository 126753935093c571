#pragma once
// The camera and light matrices every lighting pass and the overlay pass
// share. Single precision, column-major as glm stores them; uploaded to the
// shaders without transposing.

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "backend/device/command_list.hpp"
#include "backend/passes/camera.hpp"

namespace corvan::backend {

// The fixed pass perspective: tan of 22.5 taken in radians (not degrees),
// near 0.1, far 100, clip depth -1..1. The camera's own field of view, near
// and far values are not used: stored camera positions were framed with it.
glm::mat4 pass_perspective(float aspect);
// The same near, far and clip depth for another field of view: tan of half
// the vertical angle.
glm::mat4 pass_perspective(float tan_half_fovy, float aspect);
// The depth remap translate(0, 0, 0.5) x scale(1, 1, 0.5), clip depth -1..1 to 0..1.
glm::mat4 pass_depth_remap();
// aspect = float(width) / float(height), divided once in float.
float pass_aspect(std::uint64_t width, std::uint64_t height);
// (depth remap x perspective) of a camera of the given size.
glm::mat4 pass_projection(std::uint64_t width, std::uint64_t height);

// The right-handed view of a camera: eye at its position, looking along its
// rotated front vector, with its rotated up vector (neither normalised).
glm::mat4 camera_view(const glm::vec3& position, const glm::quat& rotation, const glm::vec3& front,
                      const glm::vec3& up);
glm::mat4 camera_view(const Camera& camera);

// translate(position) x (rotation x scale).
glm::mat4 model_matrix(const glm::vec3& position, const glm::quat& rotation, const glm::vec3& scale);
glm::mat4 model_matrix(const Instance& instance);
// camera view x model matrix.
glm::mat4 model_view_matrix(const Instance& instance, const Camera& camera);

// perspective(tan 22.5 rad, aspect, 0.1, 100) x lookAt(position, position +
// direction, up (0, 1, 0)); no depth remap. A direction along the up axis
// looks with up (0, 0, 1) instead, and a zero direction looks along -z, so
// the matrix is always finite.
glm::mat4 light_view_projection(float aspect, const glm::vec3& position, const glm::vec3& direction);
// lookAtRH(eye, eye + direction, (0, 1, 0)) with the same guards.
glm::mat4 light_view(const glm::vec3& eye, const glm::vec3& direction);

}  // namespace corvan::backend
