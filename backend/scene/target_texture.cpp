/*
 * Fills in a description for a 2-D texture with a single level and a single sample, with no mip
 * chain, at the given size and format, and creates it through a fresh immediate context.
 */
#include "backend/scene/target_texture.hpp"

#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"

namespace corvan::backend {

std::shared_ptr<Texture> make_target_texture(Device& device, const std::string& name, const utils::ImgSize& size,
                                             const utils::PixelFormat& format) {
  TextureDesc desc;
  desc.generate_mip_map = false;
  desc.meta = utils::ImageMetaData(size, format);
  desc.target = texture::target_type::texture_2d;
  desc.samples = texture::sample_bits::x1;
  return device.create_immediate_context()->create_texture(name, desc, false);
}

}  // namespace corvan::backend
