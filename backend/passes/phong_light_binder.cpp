/*
 * Implements the shared Phong light binder for the spot, directional and point records and the
 * per-light pass built on it. A binder owns four descriptor sets that construction fills with
 * zeroed blocks, blank textures and a shadow placeholder. The pass binds the sets once, then
 * writes the light, view position and shadow texture. It then walks a camera's command list,
 * writing material and instance blocks ahead of the draws that follow them. Only texture changes
 * make the material set bind again, and the three record types differ only in the light-space
 * matrix chosen by overload.
 */
#include "backend/passes/phong_light_binder.hpp"

#include <cmath>
#include <glm/ext/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "backend/device/sampler_manager.hpp"
#include "backend/graph/descriptor_set.hpp"
#include "backend/passes/pass_matrices.hpp"
#include "backend/passes/pass_resources.hpp"
#include "backend/passes/phong_dir_light.hpp"
#include "backend/passes/phong_point_light.hpp"
#include "backend/passes/phong_spot_light.hpp"

namespace corvan::backend {

namespace {
// Vertex-set blocks: transforms at 0 and the light-space matrix at 1.
constexpr std::int32_t kTransformsBinding = 0;
constexpr std::int32_t kLightSpaceBinding = 1;
// Pixel-side bindings: the light block lives in the light set and the rest in the material set,
// where the flags (block 5) and the shadow texture (texture 5) share a number as b5 and t5.
constexpr std::int32_t kLightBinding = 0;
constexpr std::int32_t kMaterialBinding = 1;
constexpr std::int32_t kFlagsBinding = 5;
constexpr std::int32_t kDiffuseBinding = 2;
constexpr std::int32_t kSpecularBinding = 3;
constexpr std::int32_t kExtraBinding = 4;
constexpr std::int32_t kShadowBinding = 5;
// Slots of a material command's textures.
constexpr std::size_t kDiffuseSlot = 1;
constexpr std::size_t kSpecularSlot = 2;
constexpr std::size_t kExtraSlot = 3;
// The light views' aspect: the float nearest 4/3.
constexpr float kLightAspect = 1.3333334f;

// The spot light's view: 90 degrees vertical (tan of a quarter pi is 1),
// aspect 4:3, no depth remap.
glm::mat4 light_space_of(const SpotLightRecord& light) {
  return pass_perspective(std::tan(0.7853982f), kLightAspect) *
         light_view(glm::vec3(light.position), glm::vec3(light.direction));
}

glm::mat4 light_space_of(const DirLightRecord& light) {
  return light_view_projection(kLightAspect, light.position, light.direction);
}

glm::mat4 light_space_of(const PointLightRecord& light) {
  return light_view_projection(kLightAspect, light.position, light.direction);
}

template <class T>
void write_block(IDescriptorSet& set, std::int32_t binding, const T& value) {
  // Copies the raw bytes of value, sizeof(T) of them, so T's layout must match the shader block;
  // for example, LightTransforms is 256 bytes, four 64-byte matrices.
  set.set_block_data(binding, static_cast<const void*>(&value), sizeof(T));
}

// One light's pass over a camera's command list; the same body for every
// member of the family.
template <class Binder>
ExecFunction make_light_pass(const typename Binder::LightRecord& light, const Camera& camera,
                             const std::shared_ptr<Texture>& shadow_texture,
                             const std::shared_ptr<Sampler>& shadow_sampler, std::shared_ptr<Binder> binder,
                             const std::shared_ptr<CommandList>& commands) {
  // The light and camera are copied into the closure, so later changes to the caller's records
  // don't reach a queued pass. The captured shared pointers keep the binder, shadow texture,
  // sampler and command list alive as long as the function.
  return [light, camera, shadow_texture, shadow_sampler, binder = std::move(binder),
          commands](IDeviceContext<1>& context) {
    // Constructed before any bind or write below and destroyed only when the body returns.
    passes::AttachGuard<Binder> attached(*binder, context);
    // Binds all four sets first and clears the material-changed flag; the writes that follow go
    // into sets already bound.
    binder->bind(context);
    // With no shadow texture given, the one from an earlier pass or the construction-time
    // placeholder stays in its slot. A changed shadow texture marks the material set, which is
    // bound again at the next material command, not here.
    if (shadow_texture) binder->set_shadow_texture(shadow_texture, shadow_sampler);
    binder->set_light(light);
    binder->set_view_position(camera.position.x, camera.position.y, camera.position.z, 0.0f);
    // Projection and view are the same for every instance, so they are computed once per pass.
    const glm::mat4 projection = pass_projection(camera.dimension.width, camera.dimension.height);
    const glm::mat4 view = camera_view(camera);
    CommandList::Reader reader = commands->begin();
    // Commands take effect in list order: a material's blocks and an instance's transforms must
    // come before the mesh command they are for, since a draw uses whatever was last written.
    while (reader.remaining() != 0) {
      switch (reader.next_kind()) {
        case cmd_list::CommandKind::Mesh:
        case cmd_list::CommandKind::DynamicMesh:
          // Static and dynamic meshes draw alike, by the mesh's id.
          context.draw_mesh(reader.next_mesh().mesh->id);
          break;
        case cmd_list::CommandKind::Material: {
          const cmd_list::Material material = reader.next_material();
          binder->set_material(
              MaterialBlock{material.ambient, material.diffuse, material.specular, material.shineness});
          // Absent textures get the blank one back, so nothing of an earlier
          // material shows through; "textured" means a diffuse texture.
          const auto& textures = material.textures;
          const auto& samplers = material.samplers;
          // Index 0 of the material's textures and samplers is not read by this pass.
          if (textures[kDiffuseSlot]) {
            binder->set_diffuse_texture(textures[kDiffuseSlot], samplers[kDiffuseSlot]);
          } else {
            binder->reset_diffuse_texture();
          }
          if (textures[kSpecularSlot]) {
            binder->set_specular_texture(textures[kSpecularSlot], samplers[kSpecularSlot]);
          } else {
            binder->reset_specular_texture();
          }
          if (textures[kExtraSlot]) {
            binder->set_extra_texture(textures[kExtraSlot], samplers[kExtraSlot]);
          } else {
            binder->reset_extra_texture();
          }
          // Flags are (diffuse bound, 1, extra bound, 0): a material with diffuse and specular
          // textures only gives {1, 1, 0, 0}. The second flag is 1 whether or not a specular
          // texture is given.
          binder->set_texture_flags(textures[kDiffuseSlot] ? 1 : 0, 1, textures[kExtraSlot] ? 1 : 0, 0);
          // Binds the material set again only if one of the texture calls above reported a change.
          binder->bind_material_set(context);
          break;
        }
        case cmd_list::CommandKind::Instance: {
          const Instance instance = reader.next_instance();
          LightTransforms transforms;
          transforms.model = model_matrix(instance);
          // Together these give clip = projection * view * model.
          transforms.model_view = view * transforms.model;
          transforms.clip = projection * transforms.model_view;
          // For a model that only scales by 2, this matrix scales by 0.5, so normals keep their
          // directions.
          transforms.normal = glm::inverse(glm::transpose(transforms.model));
          binder->set_transforms(transforms);
          binder->bind_vertex_set(context);
          break;
        }
      }
    }
  };
}
}  // namespace

// Each set is made from register list {0} or {1}, then init_defaults fills every block and texture
// before the first pass.
template <class Record, std::int32_t ViewBinding>
PhongLightBinder<Record, ViewBinding>::PhongLightBinder(IDeviceContext<0>& context)
    : vertex_set(passes::make_register_set(context, {0})),
      light_set(passes::make_register_set(context, {1})),
      view_set(passes::make_register_set(context, {1})),
      material_set(passes::make_register_set(context, {1})) {
  init_defaults(context);
}

// Releases the sets here, material first and vertex last, because member destruction would
// otherwise release the texture slots and the blank texture and sampler before them.
template <class Record, std::int32_t ViewBinding>
PhongLightBinder<Record, ViewBinding>::~PhongLightBinder() {
  material_set.reset();
  view_set.reset();
  light_set.reset();
  vertex_set.reset();
}

template <class Record, std::int32_t ViewBinding>
void PhongLightBinder<Record, ViewBinding>::init_defaults(IDeviceContext<0>& context) {
  // The shadow placeholder is not kept as a member; set_shadow_texture below is what installs it.
  auto shadow_texture = passes::make_shadow_texture(context);
  auto shadow_sampler = context.create_sampler(passes::blank_sampler_desc());
  blank_texture = passes::make_blank_texture(context);
  blank_sampler = context.create_sampler(passes::blank_sampler_desc());

  // Matrices start at zero and the light record at its defaults, so a draw before set_transforms
  // or set_light reads these values.
  write_block(*vertex_set, kTransformsBinding,
              LightTransforms{glm::mat4(0.0f), glm::mat4(0.0f), glm::mat4(0.0f), glm::mat4(0.0f)});
  write_block(*light_set, kLightBinding, Record{});
  write_block(*material_set, kMaterialBinding, MaterialBlock{{}, {}, {}, 0.0f});
  write_block(*vertex_set, kLightSpaceBinding, glm::mat4(0.0f));
  // Default flags: no diffuse texture, 1, no extra texture, 0.
  set_texture_flags(0, 1, 0, 0);
  // The view block exists before the first bind too, so the first pass of a
  // new binder already reads the view position it writes.
  set_view_position(0.0f, 0.0f, 0.0f, 0.0f);

  // These four texture binds set material_set_changed as their slots report, and the flag stays
  // set until bind() clears it.
  set_shadow_texture(shadow_texture, shadow_sampler);
  reset_diffuse_texture();
  reset_specular_texture();
  reset_extra_texture();
}

template <class Record, std::int32_t ViewBinding>
void PhongLightBinder<Record, ViewBinding>::attach_context(IDeviceContext<1>& context) {
  // Attaches in vertex, light, material, view order; detach_context keeps the same order.
  vertex_set->attach_context(context);
  light_set->attach_context(context);
  material_set->attach_context(context);
  view_set->attach_context(context);
}

template <class Record, std::int32_t ViewBinding>
void PhongLightBinder<Record, ViewBinding>::detach_context() {
  vertex_set->detach_context();
  light_set->detach_context();
  material_set->detach_context();
  view_set->detach_context();
}

template <class Record, std::int32_t ViewBinding>
void PhongLightBinder<Record, ViewBinding>::bind(IDeviceContext<1>& context) {
  // Binding the material set here takes in any pending texture change, which is why the flag is
  // cleared at the end.
  context.bind_descriptor_set(0, light_set);
  context.bind_descriptor_set(1, material_set);
  context.bind_descriptor_set(2, view_set);
  context.bind_descriptor_set(2, vertex_set);
  material_set_changed = false;
}

template <class Record, std::int32_t ViewBinding>
void PhongLightBinder<Record, ViewBinding>::bind_material_set(IDeviceContext<1>& context) {
  // Example: if two materials in a row use the same textures and no slot reports a change, the
  // second call returns here without a bind.
  if (!material_set_changed) return;
  context.bind_descriptor_set(1, material_set);
  material_set_changed = false;
}

// The vertex set holds blocks only, made at construction: their writes reach
// the draws recorded after them, so the set never needs binding again.
template <class Record, std::int32_t ViewBinding>
void PhongLightBinder<Record, ViewBinding>::bind_vertex_set(IDeviceContext<1>&) {}

template <class Record, std::int32_t ViewBinding>
void PhongLightBinder<Record, ViewBinding>::set_transforms(const LightTransforms& transforms) {
  // There is one transforms block, so each instance's write replaces the previous one's.
  write_block(*vertex_set, kTransformsBinding, transforms);
}

template <class Record, std::int32_t ViewBinding>
void PhongLightBinder<Record, ViewBinding>::set_light(const Record& light) {
  // The record's bytes go to the light set as they are, and its light-space matrix goes to vertex
  // binding 1, so both always describe the same light.
  write_block(*light_set, kLightBinding, light);
  write_block(*vertex_set, kLightSpaceBinding, light_space_matrix(light));
}

template <class Record, std::int32_t ViewBinding>
void PhongLightBinder<Record, ViewBinding>::set_view_position(float x, float y, float z, float w) {
  // Written as a float4 at ViewBinding: 2 for spot and point, 4 for directional.
  const std::array<float, 4> position{x, y, z, w};
  write_block(*view_set, ViewBinding, position);
}

template <class Record, std::int32_t ViewBinding>
void PhongLightBinder<Record, ViewBinding>::set_material(const MaterialBlock& material) {
  write_block(*material_set, kMaterialBinding, material);
}

template <class Record, std::int32_t ViewBinding>
void PhongLightBinder<Record, ViewBinding>::set_texture_flags(std::int32_t textured, std::int32_t one,
                                                              std::int32_t extra, std::int32_t last) {
  const std::array<std::int32_t, 4> flags{textured, one, extra, last};
  write_block(*material_set, kFlagsBinding, flags);
}

template <class Record, std::int32_t ViewBinding>
void PhongLightBinder<Record, ViewBinding>::set_diffuse_texture(const std::shared_ptr<Texture>& texture,
                                                                const std::shared_ptr<Sampler>& sampler) {
  // Each slot returns whether its binding changed; OR-ing keeps an earlier change pending until
  // the set is bound.
  material_set_changed |= texture_slots[0].bind(*material_set, kDiffuseBinding, texture, sampler);
}

template <class Record, std::int32_t ViewBinding>
void PhongLightBinder<Record, ViewBinding>::set_specular_texture(const std::shared_ptr<Texture>& texture,
                                                                 const std::shared_ptr<Sampler>& sampler) {
  material_set_changed |= texture_slots[1].bind(*material_set, kSpecularBinding, texture, sampler);
}

template <class Record, std::int32_t ViewBinding>
void PhongLightBinder<Record, ViewBinding>::set_extra_texture(const std::shared_ptr<Texture>& texture,
                                                              const std::shared_ptr<Sampler>& sampler) {
  material_set_changed |= texture_slots[2].bind(*material_set, kExtraBinding, texture, sampler);
}

template <class Record, std::int32_t ViewBinding>
void PhongLightBinder<Record, ViewBinding>::set_shadow_texture(const std::shared_ptr<Texture>& texture,
                                                               const std::shared_ptr<Sampler>& sampler) {
  // The shadow texture lives in the material set, so changing it also waits for the next
  // material-set bind.
  material_set_changed |= texture_slots[3].bind(*material_set, kShadowBinding, texture, sampler);
}

template <class Record, std::int32_t ViewBinding>
glm::mat4 PhongLightBinder<Record, ViewBinding>::light_space_matrix(const Record& light) {
  // Picked by overload on Record: the spot light uses its own perspective, while directional and
  // point share light_view_projection.
  return light_space_of(light);
}

template <class Record, std::int32_t ViewBinding>
void PhongLightBinder<Record, ViewBinding>::reset_diffuse_texture() {
  // Reverts to the blank texture and sampler made in init_defaults.
  set_diffuse_texture(blank_texture, blank_sampler);
}

template <class Record, std::int32_t ViewBinding>
void PhongLightBinder<Record, ViewBinding>::reset_specular_texture() {
  set_specular_texture(blank_texture, blank_sampler);
}

template <class Record, std::int32_t ViewBinding>
void PhongLightBinder<Record, ViewBinding>::reset_extra_texture() {
  set_extra_texture(blank_texture, blank_sampler);
}

// The member definitions exist only in this file, so the headers' extern template declarations
// depend on these three instantiations.
template class PhongLightBinder<SpotLightRecord, 2>;
template class PhongLightBinder<DirLightRecord, 4>;
template class PhongLightBinder<PointLightRecord, 2>;

ExecFunction create_spot_light_exec_queue(const PhongSpotLight::SpotLight& light, const Camera& camera,
                                          const std::shared_ptr<Texture>& shadow_texture,
                                          const std::shared_ptr<Sampler>& shadow_sampler,
                                          std::shared_ptr<PhongSpotLight> binder,
                                          const std::shared_ptr<CommandList>& commands) {
  // The binder is moved into the pass, which then shares its ownership.
  return make_light_pass<PhongSpotLight>(light, camera, shadow_texture, shadow_sampler, std::move(binder), commands);
}

ExecFunction create_dir_light_exec_queue(const PhongDirLight::Light& light, const Camera& camera,
                                         const std::shared_ptr<Texture>& shadow_texture,
                                         const std::shared_ptr<Sampler>& shadow_sampler,
                                         std::shared_ptr<PhongDirLight> binder,
                                         const std::shared_ptr<CommandList>& commands) {
  return make_light_pass<PhongDirLight>(light, camera, shadow_texture, shadow_sampler, std::move(binder), commands);
}

ExecFunction create_point_light_exec_queue(const PhongPointLight::Light& light, const Camera& camera,
                                           const std::shared_ptr<Texture>& shadow_texture,
                                           const std::shared_ptr<Sampler>& shadow_sampler,
                                           std::shared_ptr<PhongPointLight> binder,
                                           const std::shared_ptr<CommandList>& commands) {
  return make_light_pass<PhongPointLight>(light, camera, shadow_texture, shadow_sampler, std::move(binder), commands);
}

}  // namespace corvan::backend
