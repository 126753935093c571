#pragma once
// An object's place: local translation, Euler rotation (radians, about X,
// then Y, then Z) and scale relative to its parent, and from them the world
// matrix through the chain of parents.
//
// A transform is placed by the first transform of its owner's parent, that
// one by the first transform of its own owner's parent, and so on. Objects
// may share components, and a shared transform is owned by the object it
// was added to last, so that chain need not follow the objects' tree: it can
// come back to a transform it passed. Adding a transform or placing an
// object where the chain would do so is refused (placement_loops below),
// and a walk up the chain stops at the first transform it meets again,
// whatever a scene holds.

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>

#include "engine/scene/component.hpp"

namespace corvan::engine {

class IGameObject;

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
  // Recomputed on every call through the chain of transforms that place it.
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
  friend class PlacementWalk;
  // The first transform of the owner's parent, if there is one. The pointer
  // holds nothing: a walk up the chain runs on the main thread, which
  // changes no object while it walks.
  const TranslationComponent* parent_transform() const;
};

// Whether the chain of transforms that places `transform` comes back to a
// transform it passed.
bool placement_loops(const TranslationComponent& transform);
// Whether it would for one of the transforms `object` owns, were `object`
// placed under `group`: those would then be placed by the group's first
// transform.
bool placement_loops_under(const IGameObject& object, const IGameObject& group);

}  // namespace corvan::engine
