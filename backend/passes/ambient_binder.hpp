#pragma once
// The ambient pass: the binder of the "Custom Color" shaders and the execute
// function that walks a camera's command list drawing every mesh in its
// material's ambient colour. Picking drives a binder of its own with the
// flat-colour programs.

#include <cstdint>
#include <functional>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <memory>

#include "backend/device/command_list.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/passes/camera.hpp"
#include "backend/passes/pass_resources.hpp"

namespace corvan::backend {

class IDescriptorSet;
class Sampler;
class Texture;

// Owns the descriptor sets of one shader pair and applies them to a deferred context.
class IShaderBinder {
 public:
  virtual ~IShaderBinder() = default;
  // From this call on, block writes are recorded into `context`.
  virtual void attach_context(IDeviceContext<1>& context) = 0;
  virtual void detach_context() = 0;
  // Applies every set of the binder to `context`.
  virtual void bind(IDeviceContext<1>& context) = 0;
};

// Vertex b0: clip matrix (64 bytes). Pixel b0: colour (float4); b5: three
// int32 flags (diffuse texture bound, 1, fourth texture bound); t2/s2 the
// diffuse texture, t3/s3 the fourth texture ("Blank Texture", opaque white,
// where a material has none).
class AmbientBinder : public IShaderBinder {
 public:
  // Uses only the creation operations of `context` and keeps no reference to it.
  explicit AmbientBinder(IDeviceContext<0>& context);
  ~AmbientBinder() override;

  void attach_context(IDeviceContext<1>& context) override;
  void detach_context() override;
  void bind(IDeviceContext<1>& context) override;
  // Binds the pixel set alone, after a material changed its textures; does
  // nothing when no texture or sampler changed since the set was last bound.
  void bind_pixel_set(IDeviceContext<1>& context);

  void set_mvp(const glm::mat4& matrix);
  void set_color(const glm::vec4& colour);
  void set_texture_flags(const std::int32_t& diffuse, const std::int32_t& one, const std::int32_t& extra);
  // An empty sampler leaves the sampler bound there before.
  void set_texture2(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler);
  void set_texture3(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler);
  // Puts "Blank Texture" and its sampler back at binding 2 or 3.
  void reset_texture2();
  void reset_texture3();

 private:
  std::shared_ptr<Texture> blank_texture;
  std::shared_ptr<Sampler> blank_sampler;
  passes::TextureSlot texture2;
  passes::TextureSlot texture3;
  bool pixel_set_changed = false;
  // Last, so that the sets go before the textures they point at.
  passes::StageSets sets;
};

using ExecFunction = std::function<void(IDeviceContext<1>&)>;

// The ambient pass body for one camera and frame: copies the camera record,
// shares the binder and the command list.
ExecFunction create_ambient_exec_queue(const Camera& camera, std::shared_ptr<AmbientBinder> binder,
                                       const std::shared_ptr<CommandList>& commands);

}  // namespace corvan::backend
