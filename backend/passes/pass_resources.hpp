#pragma once
// Pieces the binders share: their default textures and sampler, descriptor-set
// set-up, and the guard that detaches a binder when a pass body throws.

#include <cstdint>
#include <memory>
#include <vector>

#include "backend/device/device_memory.hpp"
#include "backend/graph/device_context.hpp"

namespace corvan::backend {

class IDescriptorSet;
class Sampler;
class Texture;
struct SamplerDesc;

namespace passes {

// linear min/mag, nearest mip, wrap, lod 0..0.25, border code 3.
SamplerDesc blank_sampler_desc();

// "Blank Texture": 600 x 600 RGBA8, filled with opaque white so a shader that
// samples it without checking the flags multiplies by one.
std::shared_ptr<Texture> make_blank_texture(IDeviceContext<0>& context);
// "Shadow Texture": 600 x 600 depth-stencil; nothing renders into it.
std::shared_ptr<Texture> make_shadow_texture(IDeviceContext<0>& context);
// What each of the two takes from the process's memory (see device_memory).
device_memory::Cost blank_texture_memory();
device_memory::Cost shadow_texture_memory();

// A set for `stages` whose binding numbers are the shader registers.
std::shared_ptr<IDescriptorSet> make_register_set(IDeviceContext<0>& context, const std::vector<std::int32_t>& stages);

// Binds the texture at `binding`, and the sampler too unless it is empty.
void bind_texture_and_sampler(IDescriptorSet& set, std::int32_t binding, const std::shared_ptr<Texture>& texture,
                              const std::shared_ptr<Sampler>& sampler);

// What one texture binding of a set holds, so that binding the same texture
// and sampler again (every material without a texture of its own rebinds the
// blank one) costs neither a new view nor a re-bind of the set.
class TextureSlot {
 public:
  // Binds like bind_texture_and_sampler unless the slot already holds both;
  // true when the set changed. A depth texture is always bound again: the set
  // reads a copy taken at each bind.
  bool bind(IDescriptorSet& set, std::int32_t binding, const std::shared_ptr<Texture>& texture,
            const std::shared_ptr<Sampler>& sampler);

 private:
  std::weak_ptr<Texture> texture_;
  std::uint64_t revision_ = 0;  // of the texture when bound
  std::weak_ptr<Sampler> sampler_;
};

// The vertex-stage and pixel-stage register sets of a binder, made, attached
// to a pass's context and detached together. Binding stays with each binder:
// their shaders read the sets at different slots.
struct StageSets {
  explicit StageSets(IDeviceContext<0>& context);
  void attach_context(IDeviceContext<1>& context);
  void detach_context();

  std::shared_ptr<IDescriptorSet> vertex;
  std::shared_ptr<IDescriptorSet> pixel;
};

// Calls detach_context on the binder when the scope ends, also by an exception,
// so no set keeps pointing at a pass's deferred context after it is gone.
template <class Binder>
class AttachGuard {
 public:
  AttachGuard(Binder& binder, IDeviceContext<1>& context) : binder_(binder) { binder_.attach_context(context); }
  ~AttachGuard() { binder_.detach_context(); }
  AttachGuard(const AttachGuard&) = delete;
  AttachGuard& operator=(const AttachGuard&) = delete;

 private:
  Binder& binder_;
};

}  // namespace passes
}  // namespace corvan::backend
