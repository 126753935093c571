#pragma once
// An object's place: local translation, Euler rotation (radians, about X,
// then Y, then Z) and scale relative to its parent, and from them the world
// matrix through the chain of parents.

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>

#include "engine/scene/component.hpp"

namespace corvan::engine {

struct WorldTransform {
  glm::vec3 translate{0.0f};
  glm::vec3 rotate{0.0f};  // Euler angles, radians
  glm::vec3 scale{1.0f};
};

// T · R · S of the three parts, R the rotation of glm's quaternion from the
// Euler angles.
glm::mat4 compose_transform(const glm::vec3& translate, const glm::vec3& rotate, const glm::vec3& scale);
// The matrix split into translation, Euler angles and scale; empty when it
// cannot be split (a zero scale on an axis, a zero w).
std::optional<WorldTransform> decompose_transform(const glm::mat4& matrix);

class TranslationComponent : public IComponent, public CompServiceHandle {
 public:
  TranslationComponent() = default;
  // Copies the three vectors; the copy is linked to no service.
  TranslationComponent(const TranslationComponent& source);
  TranslationComponent& operator=(const TranslationComponent&) = delete;
  ~TranslationComponent() override;

  std::shared_ptr<IComponent> clone() const override;

  glm::mat4 get_local_matrix() const;
  // Recomputed on every call through every ancestor with a transform.
  glm::mat4 get_world_matrix() const;
  std::optional<WorldTransform> get_world_transform() const;
  // Stores the equivalent local transform; a matrix that cannot be split
  // changes nothing.
  void set_world_matrix(const glm::mat4& world);
  void set_world_transform(const WorldTransform& transform);

  glm::vec3 translate{0.0f};
  glm::vec3 scale{1.0f};
  glm::vec3 rotate{0.0f};

 private:
  // The transform component of the owner's parent, if there is one.
  std::shared_ptr<TranslationComponent> parent_transform() const;
};

}  // namespace corvan::engine
