#include "engine/components/skybox_component.hpp"

#include "engine/components/backend_services.hpp"

namespace corvan::engine {

SkyboxComponent::SkyboxComponent(const std::shared_ptr<backend::Texture>& texture) : texture_(texture) {
  services::render_backend().add_env_box(texture_);
}

SkyboxComponent::~SkyboxComponent() = default;

std::shared_ptr<IComponent> SkyboxComponent::clone() const {
  auto copy = std::make_shared<SkyboxComponent>(*this);
  copy->get_service = [] { return std::weak_ptr<ComponentService>(); };
  return copy;
}

}  // namespace corvan::engine
