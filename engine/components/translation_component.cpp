#include "engine/components/translation_component.hpp"

#include <spdlog/spdlog.h>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/matrix_decompose.hpp>

#include "engine/scene/game_object.hpp"
#include "engine/scene/logger.hpp"

namespace corvan::engine {

glm::mat4 compose_transform(const glm::vec3& translate, const glm::vec3& rotate, const glm::vec3& scale) {
  const glm::mat4 scaling = glm::scale(glm::mat4(1.0f), scale);
  const glm::mat4 rotation = glm::mat4_cast(glm::quat(rotate));
  const glm::mat4 translation = glm::translate(glm::mat4(1.0f), translate);
  return translation * (rotation * scaling);
}

std::optional<WorldTransform> decompose_transform(const glm::mat4& matrix) {
  glm::vec3 scale;
  glm::quat orientation;
  glm::vec3 translation;
  glm::vec3 skew;
  glm::vec4 perspective;
  if (!glm::decompose(matrix, scale, orientation, translation, skew, perspective)) return std::nullopt;
  return WorldTransform{translation, glm::eulerAngles(orientation), scale};
}

TranslationComponent::TranslationComponent(const TranslationComponent& source)
    : IComponent(), CompServiceHandle(), translate(source.translate), scale(source.scale), rotate(source.rotate) {}

TranslationComponent::~TranslationComponent() { logger()->debug("Translation Component Delete"); }

std::shared_ptr<IComponent> TranslationComponent::clone() const {
  return std::make_shared<TranslationComponent>(*this);
}

glm::mat4 TranslationComponent::get_local_matrix() const { return compose_transform(translate, rotate, scale); }

std::shared_ptr<TranslationComponent> TranslationComponent::parent_transform() const {
  const auto owner = get_owner().lock();
  if (!owner) return {};
  const auto parent = owner->get_parent().lock();
  if (!parent) return {};
  return parent->get_component<TranslationComponent>();
}

glm::mat4 TranslationComponent::get_world_matrix() const {
  const auto parent = parent_transform();
  if (!parent) return get_local_matrix();
  return parent->get_world_matrix() * get_local_matrix();
}

std::optional<WorldTransform> TranslationComponent::get_world_transform() const {
  return decompose_transform(get_world_matrix());
}

void TranslationComponent::set_world_matrix(const glm::mat4& world) {
  const auto parent = parent_transform();
  const glm::mat4 local = parent ? glm::inverse(parent->get_world_matrix()) * world : world;
  const auto parts = decompose_transform(local);
  if (!parts) return;
  translate = parts->translate;
  rotate = parts->rotate;
  scale = parts->scale;
}

void TranslationComponent::set_world_transform(const WorldTransform& transform) {
  set_world_matrix(compose_transform(transform.translate, transform.rotate, transform.scale));
}

}  // namespace corvan::engine
