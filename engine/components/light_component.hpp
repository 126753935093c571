#pragma once
// A light of the render back end, owned by a game object through its
// record's id.

#include <cstdint>
#include <glm/vec3.hpp>
#include <memory>

#include "engine/scene/component.hpp"

namespace corvan::backend {
struct Light;
}

namespace corvan::engine {

class LightComponent : public IComponent {
 public:
  // A new light record: white, intensity 1, type 0, direction +z, constant
  // factor 1, linear 0.05, quadratic 0, cutoffs 0.3925 and 0.628, on, with
  // shadows.
  LightComponent();
  // A new record holding every value of the source's record.
  LightComponent(const LightComponent& source);
  LightComponent& operator=(const LightComponent&) = delete;
  // Erases the record when the back end is still there.
  ~LightComponent() override;

  std::shared_ptr<IComponent> clone() const override;

  std::uint32_t get_id() const { return id_; }
  // The whole record (its first field is the colour).
  backend::Light& get_record() const;
  void set_color(const glm::vec3& colour);
  float get_intensity() const;
  void set_intensity(const float& intensity);
  std::int32_t& get_type() const;
  void set_type(std::int32_t type);
  glm::vec3 get_direction() const;
  void set_direction(const glm::vec3& direction);
  float get_constant_factor() const;
  void set_constant_factor(float factor);
  float get_linear_factor() const;
  void set_linear_factor(float factor);
  float get_quadratic_factor() const;
  void set_quadratic_factor(float factor);
  float get_cutoff() const;
  void set_cutoff(float cutoff);
  float get_outer_cutoff() const;
  void set_outer_cutoff(float cutoff);
  bool is_light_on() const;
  void set_light_on(bool on);
  bool is_shadow_enabled() const;
  void set_shadow_enabled(bool enabled);

 private:
  std::uint32_t id_ = 0;
};

}  // namespace corvan::engine
