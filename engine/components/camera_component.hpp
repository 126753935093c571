#pragma once
// A camera of the render back end, owned by a game object. The component keeps
// only the record's id and reaches the record through the back end each time.

#include <cstdint>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <utility>

#include "engine/scene/component.hpp"

namespace corvan::backend {
struct Camera;
}

namespace corvan::engine {

class CameraComponent : public IComponent, public CompServiceHandle {
 public:
  using Dimension = std::pair<std::uint32_t, std::uint32_t>;

  // A new camera record of that output size, field of view 45, near plane
  // 0.1, far plane 200, up +y and front +z.
  CameraComponent(std::uint32_t width, std::uint32_t height);
  // A new record with the source's size, field of view, front and up vectors
  // and background colour; the near and far planes and the capture switch
  // keep the camera service's defaults.
  CameraComponent(const CameraComponent& source);
  CameraComponent& operator=(const CameraComponent&) = delete;
  // Erases the record when the back end is still there and still has it.
  ~CameraComponent() override;

  std::shared_ptr<IComponent> clone() const override;

  std::uint32_t get_id() const { return id_; }
  backend::Camera& get_record() const;

  Dimension get_dimension() const;
  void set_dimension(const Dimension& dimension);
  float get_fovy() const;
  void set_fovy(float fovy);
  float get_near_plane() const;
  void set_near_plane(float near_plane);
  float get_far_plane() const;
  void set_far_plane(float far_plane);
  glm::vec3 get_front_vector() const;
  void set_front_vector(const glm::vec3& front);
  glm::vec3 get_up_vector() const;
  void set_up_vector(const glm::vec3& up);
  bool is_capture_enabled() const;
  void set_capture_enabled(bool enabled);
  // Kept by the component itself and saved with it; never written into the
  // camera record.
  glm::vec4 get_bg_color() const { return bg_color_; }
  void set_bg_color(const glm::vec4& colour) { bg_color_ = colour; }

 private:
  std::uint32_t id_ = 0;
  glm::vec4 bg_color_{0.0f};
};

}  // namespace corvan::engine
