/*
 * Each clone is made by copy construction, so materials share pointers, meshes share one list, and
 * graphics copies its visibility and service link.
 */
#include "engine/components/drawable_components.hpp"

namespace corvan::engine {

std::shared_ptr<IComponent> MaterialComponent::clone() const { return std::make_shared<MaterialComponent>(*this); }

// Every new component starts with a fresh empty list, never null.
MeshComponent::MeshComponent() : meshes(std::make_shared<MeshList>()) {}

std::shared_ptr<IComponent> MeshComponent::clone() const { return std::make_shared<MeshComponent>(*this); }

std::shared_ptr<IComponent> GraphicsComponent::clone() const { return std::make_shared<GraphicsComponent>(*this); }

}  // namespace corvan::engine
