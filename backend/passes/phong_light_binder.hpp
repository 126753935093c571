#pragma once
// What the spot, directional and point binders share: four descriptor sets
// of the "Phong ..." shader pairs and the operations that fill and bind them.
// The three differ in their light record, light-space matrix and the register
// of the view position.
//
// Vertex b0: transforms (clip, model-view, model, normal matrix; 256 bytes);
// vertex b1: light-space matrix. Pixel b0: the light record; b1: material
// (ambient, diffuse, specular float4, shineness); b2 or b4: view position;
// b5: int4 flags (diffuse texture bound, 1, extra texture bound, 0);
// t2..t5 with s2..s5: diffuse, specular, extra and shadow textures.

#include <array>
#include <cstdint>
#include <glm/mat4x4.hpp>
#include <memory>

#include "backend/graph/device_context.hpp"
#include "backend/passes/pass_resources.hpp"

namespace corvan::backend {

class IDescriptorSet;
class Sampler;
class Texture;

// The transforms block of one instance, in upload order.
struct LightTransforms {
  glm::mat4 clip;
  glm::mat4 model_view;
  glm::mat4 model;
  glm::mat4 normal;
};
static_assert(sizeof(LightTransforms) == 256);

// The first 52 bytes of a material command: ambient, diffuse, specular, shineness.
struct MaterialBlock {
  std::array<float, 4> ambient{};
  std::array<float, 4> diffuse{};
  std::array<float, 4> specular{};
  float shineness = 1.0f;
};
static_assert(sizeof(MaterialBlock) == 52);

template <class Record, std::int32_t ViewBinding>
class PhongLightBinder {
 public:
  using LightRecord = Record;
  static constexpr std::int32_t view_binding = ViewBinding;

  // Uses only the creation and upload operations of `context`; keeps no reference to it.
  explicit PhongLightBinder(IDeviceContext<0>& context);
  ~PhongLightBinder();
  PhongLightBinder(const PhongLightBinder&) = delete;
  PhongLightBinder& operator=(const PhongLightBinder&) = delete;

  void attach_context(IDeviceContext<1>& context);
  void detach_context();
  // Light set, material set, view set and vertex set, in this order.
  void bind(IDeviceContext<1>& context);
  // Each binds its set again only when a texture or sampler of it changed
  // since it was last bound: block writes reach the draws without a bind.
  void bind_material_set(IDeviceContext<1>& context);
  void bind_vertex_set(IDeviceContext<1>& context);

  void set_transforms(const LightTransforms& transforms);
  // The light block and the light-space matrix of the record.
  void set_light(const Record& light);
  void set_view_position(float x, float y, float z, float w);
  void set_material(const MaterialBlock& material);
  void set_texture_flags(std::int32_t textured, std::int32_t one, std::int32_t extra, std::int32_t last);
  // Each binds the texture, and the sampler unless it is empty.
  void set_diffuse_texture(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler);
  void set_specular_texture(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler);
  void set_extra_texture(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler);
  void set_shadow_texture(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler);
  // Puts "Blank Texture" (opaque white) and its sampler back at binding 2, 3 or 4.
  void reset_diffuse_texture();
  void reset_specular_texture();
  void reset_extra_texture();

  static glm::mat4 light_space_matrix(const Record& light);

 private:
  void init_defaults(IDeviceContext<0>& context);

  std::shared_ptr<IDescriptorSet> vertex_set;
  std::shared_ptr<IDescriptorSet> light_set;
  std::shared_ptr<IDescriptorSet> view_set;
  std::shared_ptr<IDescriptorSet> material_set;
  std::shared_ptr<Texture> blank_texture;
  std::shared_ptr<Sampler> blank_sampler;
  // Diffuse, specular, extra and shadow, at bindings 2 to 5.
  std::array<passes::TextureSlot, 4> texture_slots;
  bool material_set_changed = false;
};

}  // namespace corvan::backend
