/*
 * Implements the ambient pass. AmbientBinder keeps the matrix, colour and flag blocks and two
 * texture slots in one vertex and one pixel descriptor set. The execute function copies the camera
 * and keeps a share of the binder and the command list. On the worker it binds both sets once,
 * then walks the list. Instance commands rewrite the clip matrix, material commands rewrite the
 * colour, textures and flags, and mesh commands draw with whatever values are current. The pixel
 * set is bound again only after a texture or sampler actually changed.
 */
#include "backend/passes/ambient_binder.hpp"

#include <array>

#include "backend/device/sampler_manager.hpp"
#include "backend/graph/descriptor_set.hpp"
#include "backend/passes/pass_matrices.hpp"
#include "backend/passes/pass_resources.hpp"

namespace corvan::backend {

namespace {
// The matrix and colour bindings share the number 0 but live in different sets, vertex and pixel.
// kDiffuseSlot and kExtraSlot are indices into a material's texture arrays, not shader bindings.
constexpr std::int32_t kMatrixBinding = 0;
constexpr std::int32_t kColourBinding = 0;
constexpr std::int32_t kFlagsBinding = 5;
constexpr std::int32_t kDiffuseBinding = 2;
constexpr std::int32_t kExtraBinding = 3;
constexpr std::size_t kDiffuseSlot = 1;
constexpr std::size_t kExtraSlot = 3;
}  // namespace

AmbientBinder::AmbientBinder(IDeviceContext<0>& context) : sets(context) {
  // Every block exists before the first bind, so the first pass of a new
  // binder already draws with what it writes.
  const glm::mat4 zero_matrix(0.0f);
  set_mvp(zero_matrix);
  set_color(glm::vec4(0.0f));
  set_texture_flags(0, 0, 0);
  blank_texture = passes::make_blank_texture(context);
  blank_sampler = context.create_sampler(passes::blank_sampler_desc());
  // Both texture bindings start with the blank texture, so a shader binding is never left without
  // a texture.
  reset_texture2();
  reset_texture3();
}

AmbientBinder::~AmbientBinder() = default;

void AmbientBinder::attach_context(IDeviceContext<1>& context) { sets.attach_context(context); }

void AmbientBinder::detach_context() { sets.detach_context(); }

// Binds the pixel set at index 0 and the vertex set at index 2. Clearing the flag afterwards means
// a later bind_pixel_set skips until a texture changes again.
void AmbientBinder::bind(IDeviceContext<1>& context) {
  context.bind_descriptor_set(0, sets.pixel);
  context.bind_descriptor_set(2, sets.vertex);
  pixel_set_changed = false;
}

void AmbientBinder::bind_pixel_set(IDeviceContext<1>& context) {
  if (!pixel_set_changed) return;
  context.bind_descriptor_set(0, sets.pixel);
  pixel_set_changed = false;
}

void AmbientBinder::set_mvp(const glm::mat4& matrix) {
  sets.vertex->set_block_data(kMatrixBinding, static_cast<const void*>(&matrix), sizeof(glm::mat4));
}

void AmbientBinder::set_color(const glm::vec4& colour) {
  sets.pixel->set_block_data(kColourBinding, static_cast<const void*>(&colour), sizeof(glm::vec4));
}

void AmbientBinder::set_texture_flags(const std::int32_t& diffuse, const std::int32_t& one, const std::int32_t& extra) {
  const std::array<std::int32_t, 3> flags{diffuse, one, extra};
  sets.pixel->set_block_data(kFlagsBinding, static_cast<const void*>(flags.data()), sizeof(flags));
}

void AmbientBinder::set_texture2(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler) {
  // The |= keeps an earlier pending change. For example, binding a new texture 2 and then an
  // unchanged texture 3 still leaves the flag set.
  pixel_set_changed |= texture2.bind(*sets.pixel, kDiffuseBinding, texture, sampler);
}

void AmbientBinder::set_texture3(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler) {
  pixel_set_changed |= texture3.bind(*sets.pixel, kExtraBinding, texture, sampler);
}

void AmbientBinder::reset_texture2() { set_texture2(blank_texture, blank_sampler); }
void AmbientBinder::reset_texture3() { set_texture3(blank_texture, blank_sampler); }

ExecFunction create_ambient_exec_queue(const Camera& camera, std::shared_ptr<AmbientBinder> binder,
                                       const std::shared_ptr<CommandList>& commands) {
  return [camera, binder, commands](IDeviceContext<1>& context) {
    passes::AttachGuard<AmbientBinder> attached(*binder, context);
    binder->bind(context);
    // The projection and view depend only on the copied camera, so they are computed once per pass
    // rather than once per instance.
    const glm::mat4 projection = pass_projection(camera.dimension.width, camera.dimension.height);
    const glm::mat4 view = camera_view(camera);
    CommandList::Reader reader = commands->begin();
    while (reader.remaining() != 0) {
      switch (reader.next_kind()) {
        case cmd_list::CommandKind::Mesh:
        case cmd_list::CommandKind::DynamicMesh:
          context.draw_mesh(reader.next_mesh().mesh->id);
          break;
        case cmd_list::CommandKind::Material: {
          const cmd_list::Material material = reader.next_material();
          const auto& ambient = material.ambient;
          // Colour and flag writes are block data that reach the context through the attachment,
          // so they never need the set bound again.
          binder->set_color(glm::vec4(ambient[0], ambient[1], ambient[2], ambient[3]));
          // A material without a texture gets the blank one back, so no
          // texture of an earlier material shows through.
          const bool has_diffuse = material.textures[kDiffuseSlot] != nullptr;
          if (has_diffuse) {
            binder->set_texture2(material.textures[kDiffuseSlot], material.samplers[kDiffuseSlot]);
          } else {
            binder->reset_texture2();
          }
          const bool has_extra = material.textures[kExtraSlot] != nullptr;
          if (has_extra) {
            binder->set_texture3(material.textures[kExtraSlot], material.samplers[kExtraSlot]);
          } else {
            binder->reset_texture3();
          }
          // The middle flag is always 1. For example, a material with only an extra texture gives
          // the flags 0, 1, 1, and binding 2 holds the blank texture.
          binder->set_texture_flags(has_diffuse ? 1 : 0, 1, has_extra ? 1 : 0);
          // This comes after both texture updates, so a material that changes both textures costs
          // at most one pixel-set bind.
          binder->bind_pixel_set(context);
          break;
        }
        case cmd_list::CommandKind::Instance: {
          const Instance instance = reader.next_instance();
          // The model matrix is applied first, then the view, then the projection. Every following
          // mesh draws with this matrix until the next instance command.
          binder->set_mvp(projection * (view * model_matrix(instance)));
          break;
        }
      }
    }
  };
}

}  // namespace corvan::backend
