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
  // The last of a component and its copies to go empties the environment
  // box, unless a later sky box replaced it.
  ~SkyboxComponent() override;

  // A component on the same texture, sharing the environment box.
  std::shared_ptr<IComponent> clone() const override;

  // The component's own cube-map texture.
  const std::shared_ptr<backend::Texture>& get_handle() const { return texture_; }

 private:
  std::shared_ptr<backend::Texture> texture_;
  // Shared with the copies; its end removes the environment box.
  std::shared_ptr<const void> box_owner_;
};

}  // namespace corvan::engine
