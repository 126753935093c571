#pragma once
// The sky box: makes a cube-map texture the back end's environment box.

#include <memory>

#include "engine/scene/component.hpp"

namespace corvan::backend {
class Texture;
}

namespace corvan::engine {

class SkyboxComponent : public IComponent, public CompServiceHandle {
 public:
  // Makes `texture` the environment box; a texture that is not a cube map
  // throws std::invalid_argument and no component is made.
  explicit SkyboxComponent(const std::shared_ptr<backend::Texture>& texture);
  SkyboxComponent(const SkyboxComponent&) = default;
  SkyboxComponent& operator=(const SkyboxComponent&) = delete;
  // The environment box stays set in the back end.
  ~SkyboxComponent() override;

  // A component on the same texture; the environment box is left as it is.
  std::shared_ptr<IComponent> clone() const override;

  // The component's own cube-map texture.
  const std::shared_ptr<backend::Texture>& get_handle() const { return texture_; }

 private:
  std::shared_ptr<backend::Texture> texture_;
};

}  // namespace corvan::engine
