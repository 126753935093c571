/*
 * Supplies the defaults and descriptor-set helpers the binders share. Default textures are 600 x
 * 600 single-sample 2D images without mip maps: the blank one is filled with white when it is
 * made, the shadow one is left empty, and their memory functions match that. StageSets makes a
 * vertex set for stage 0 and a pixel set for stage 1 and attaches or detaches them together.
 * TextureSlot remembers what one binding holds so it can skip binds that change nothing.
 */
#include "backend/passes/pass_resources.hpp"

#include <algorithm>

#include "backend/device/sampler_manager.hpp"
#include "backend/device/texture_desc.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/graph/descriptor_set.hpp"
#include "foundation/image.hpp"

namespace corvan::backend::passes {

namespace {
constexpr utils::ImgSize kDefaultTextureSize{600, 600};

TextureDesc plain_2d(const utils::PixelFormat& format) {
  TextureDesc desc;
  desc.generate_mip_map = false;
  desc.meta = utils::ImageMetaData(kDefaultTextureSize, format);
  desc.target = texture::target_type::texture_2d;
  desc.samples = texture::sample_bits::x1;
  return desc;
}
}  // namespace

SamplerDesc blank_sampler_desc() {
  SamplerDesc desc;
  desc.mag_filter = 1;
  desc.min_filter = 1;
  desc.mipmap_mode = 0;
  desc.address_mode_u = 0;
  desc.address_mode_v = 0;
  desc.address_mode_w = 0;
  desc.min_lod = 0.0f;
  desc.max_lod = 0.25f;
  desc.lod_bias = 0.0f;
  desc.border_color = 3;
  return desc;
}

std::shared_ptr<Texture> make_blank_texture(IDeviceContext<0>& context) {
  auto texture = context.create_texture("Blank Texture", plain_2d(utils::pix::RGBA8), false);
  utils::Image<> white(kDefaultTextureSize, utils::pix::RGBA8);
  // Setting every byte to 255 makes each pixel (255, 255, 255, 255).
  std::fill(white.data.begin(), white.data.end(), std::uint8_t{255});
  context.update_texture(texture, std::move(white));
  return texture;
}

std::shared_ptr<Texture> make_shadow_texture(IDeviceContext<0>& context) {
  return context.create_texture("Shadow Texture", plain_2d(utils::pix::Depth24Stencil8), false);
}

device_memory::Cost blank_texture_memory() {
  return device_memory::plain_texture(kDefaultTextureSize, utils::pix::RGBA8);
}

device_memory::Cost shadow_texture_memory() {
  // Made without content: nothing is uploaded.
  return {device_memory::plain_texture(kDefaultTextureSize, utils::pix::Depth24Stencil8).storage, 0};
}

std::shared_ptr<IDescriptorSet> make_register_set(IDeviceContext<0>& context, const std::vector<std::int32_t>& stages) {
  auto set = context.create_descriptor_set();
  set->set_use_binding_index(false);
  set->set_stages(stages);
  return set;
}

StageSets::StageSets(IDeviceContext<0>& context)
    : vertex(make_register_set(context, {0})), pixel(make_register_set(context, {1})) {}

void StageSets::attach_context(IDeviceContext<1>& context) {
  vertex->attach_context(context);
  pixel->attach_context(context);
}

void StageSets::detach_context() {
  vertex->detach_context();
  pixel->detach_context();
}

void bind_texture_and_sampler(IDescriptorSet& set, std::int32_t binding, const std::shared_ptr<Texture>& texture,
                              const std::shared_ptr<Sampler>& sampler) {
  set.bind_texture(binding, texture);
  if (sampler) set.bind_sampler(binding, sampler);
}

bool TextureSlot::bind(IDescriptorSet& set, std::int32_t binding, const std::shared_ptr<Texture>& texture,
                       const std::shared_ptr<Sampler>& sampler) {
  // The texture must be non-empty and have a level 0; at() throws std::out_of_range when it has
  // none.
  const bool depth = utils::is_depth_type(texture->levels.at(0).meta.format.type);
  // A texture uploaded at another size since stands for a new Direct3D
  // texture: the set's view of the old one would show the old picture.
  const bool same_texture = !depth && texture_.lock() == texture && revision_ == texture->revision;
  // An empty sampler counts as unchanged and leaves the remembered sampler as it is, matching
  // bind_texture_and_sampler, which then keeps the set's sampler.
  const bool same_sampler = !sampler || sampler_.lock() == sampler;
  if (same_texture && same_sampler) return false;
  bind_texture_and_sampler(set, binding, texture, sampler);
  texture_ = texture;
  // The revision is stored with the texture, so a later call with the same texture at a different
  // revision binds again.
  revision_ = texture->revision;
  if (sampler) sampler_ = sampler;
  return true;
}

}  // namespace corvan::backend::passes
