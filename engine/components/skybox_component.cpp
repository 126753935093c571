#include "engine/components/skybox_component.hpp"

#include "engine/components/backend_services.hpp"

namespace corvan::engine {

namespace {

// The environment box a sky box set; it goes when its owners all went, so
// the scene that replaces theirs does not show their sky.
class EnvBoxOwner {
 public:
  explicit EnvBoxOwner(std::shared_ptr<backend::Texture> texture_) : texture(std::move(texture_)) {}
  EnvBoxOwner(const EnvBoxOwner&) = delete;
  EnvBoxOwner& operator=(const EnvBoxOwner&) = delete;
  ~EnvBoxOwner() {
    if (backend_slot()) services::render_backend().remove_env_box(texture);
  }

 private:
  std::shared_ptr<backend::Texture> texture;
};

}  // namespace

SkyboxComponent::SkyboxComponent(const std::shared_ptr<backend::Texture>& texture) : texture_(texture) {
  services::render_backend().add_env_box(texture_);
  box_owner_ = std::make_shared<const EnvBoxOwner>(texture_);
}

SkyboxComponent::~SkyboxComponent() = default;

std::shared_ptr<IComponent> SkyboxComponent::clone() const {
  auto copy = std::make_shared<SkyboxComponent>(*this);
  copy->get_service = [] { return std::weak_ptr<ComponentService>(); };
  return copy;
}

}  // namespace corvan::engine
