/*
 * Moves image data between CPU-side ImageData and Direct3D textures through staging textures.
 * StageTextureWriter fills a CPU-writable stage level by level and samples smaller levels from the
 * full image. StageTextureReader maps a CPU-readable stage back into ImageData. TextureStager ties
 * these together: it copies a texture into a read stage, or a filled write stage into the texture,
 * on the context it holds. The tex_utils helpers copy pixels on the CPU and swap a registered
 * texture's resource for one at a new size.
 */
#include "backend/device/texture_staging.hpp"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "backend/device/d3d_resources.hpp"
#include "backend/device/errors.hpp"
#include "backend/device/pipeline_states.hpp"
#include "foundation/std_errors.hpp"

namespace corvan::backend {

namespace {

utils::ImgSize level_size(std::uint64_t width, std::uint64_t height, std::uint32_t level) {
  // Sizes halve by shifting and truncate: 640 at level 3 gives 80.
  const std::uint64_t factor = std::uint64_t{1} << level;
  return {width / factor, height / factor};
}

std::uint32_t subresource(std::uint32_t level, std::uint32_t slice, std::uint32_t mip_levels) {
  // Direct3D numbers subresources level-first within each slice: level 1 of slice 2 with 10 levels
  // is 21.
  return level + slice * mip_levels;
}

winrt::com_ptr<ID3D11DeviceContext> immediate_context(ID3D11Device* device) {
  winrt::com_ptr<ID3D11DeviceContext> context;
  device->GetImmediateContext(context.put());
  return context;
}

void check_readable(ID3D11Texture2D* stage) {
  D3D11_TEXTURE2D_DESC desc{};
  stage->GetDesc(&desc);
  // Only a texture created with CPU read access can be mapped for reading.
  if ((desc.CPUAccessFlags & D3D11_CPU_ACCESS_READ) == 0) {
    fail<excpt::InvalidConfigError>("Texture Cannot be Read");
  }
}

}  // namespace

namespace tex_utils {

// Builds a mip level by point sampling. Destination pixel (x, y) copies source pixel (x*factor,
// y*factor), one bytes_per_block block at a time, with no filtering. The destination must already
// be the source size shifted down by level, or the function logs and returns false.
bool fill_img_mip_map(const ImageData& source, ImageData& destination, std::uint32_t level) {
  const std::uint64_t factor = std::uint64_t{1} << level;
  if (destination.meta.size.width != source.meta.size.width / factor ||
      destination.meta.size.height != source.meta.size.height / factor) {
    log_error("MipMap Image Dimensions Doesn't Match correct in fill_img_mip_map");
    return false;
  }
  const std::uint64_t block = source.meta.format.bytes_per_block;
  const std::uint64_t src_step = source.meta.row_step;
  const std::uint64_t dst_step = destination.meta.row_step;
  for (std::uint64_t y = 0; y < destination.meta.size.height; ++y) {
    const std::uint8_t* src_row = source.data.data() + (y * factor) * src_step;
    std::uint8_t* dst_row = destination.data.data() + y * dst_step;
    for (std::uint64_t x = 0; x < destination.meta.size.width; ++x) {
      std::memcpy(dst_row + x * block, src_row + (x * factor) * block, block);
    }
  }
  return true;
}

// The result of fill_img_mip_map is not checked here, because both sizes come from the same
// truncating division.
ImageData make_mip_level(const ImageData& image, std::uint32_t level) {
  ImageData result(level_size(image.meta.size.width, image.meta.size.height, level), image.meta.format);
  fill_img_mip_map(image, result, level);
  return result;
}

ImageData copy_sub_image(const ImageData& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                         std::uint32_t height) {
  // The sums are done in 64 bits, so a large x plus width cannot wrap around past the bounds
  // check.
  if (std::uint64_t{x} + width > image.meta.size.width || std::uint64_t{y} + height > image.meta.size.height) {
    throw std::out_of_range("Sub Image Rectangle outside the Image");
  }
  ImageData result(utils::ImgSize{width, height}, image.meta.format);
  const std::uint64_t block = image.meta.format.bytes_per_block;
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* src = image.data.data() + (std::uint64_t{y} + row) * image.meta.row_step + x * block;
    // Each row copies result.meta.row_step bytes, starting x blocks into the source row.
    std::memcpy(result.data.data() + row * result.meta.row_step, src, result.meta.row_step);
  }
  return result;
}

// Copies the current texture's description, so format, usage, bind flags and array size carry
// over. Only the size changes, and the level count becomes a full mip chain for the new size,
// whatever it was before.
winrt::com_ptr<ID3D11Texture2D> make_reallocated_texture(ID3D11Device* device, ID3D11Texture2D* current,
                                                         const utils::ImageMetaData& meta) {
  D3D11_TEXTURE2D_DESC desc{};
  current->GetDesc(&desc);
  desc.Width = static_cast<UINT>(meta.size.width);
  desc.Height = static_cast<UINT>(meta.size.height);
  desc.MipLevels = dx11::mip_count(meta.size.width, meta.size.height);
  winrt::com_ptr<ID3D11Texture2D> texture;
  check_hr(device->CreateTexture2D(&desc, nullptr, texture.put()));
  return texture;
}

// The handle is refreshed, and its revision counted up, only while a caller still holds it.
void install_texture(TexData& record, winrt::com_ptr<ID3D11Texture2D> resource) {
  record.resource = std::move(resource);
  if (const std::shared_ptr<Texture> handle = record.handle.lock()) refresh_texture(*handle, record.resource.get());
}

// The task captures the record by pointer, so the table entry must not be erased before the task
// runs. It reads the current resource when it runs, not when it is made.
std::function<void()> reallocation_task(ID3D11Device* device, TexData* record, const utils::ImageMetaData& meta) {
  return [device, record, meta] {
    install_texture(*record, make_reallocated_texture(device, record->resource.get(), meta));
  };
}

}  // namespace tex_utils

namespace dx11 {

bool write_mapped_rows(const D3D11_MAPPED_SUBRESOURCE& mapped, const ImageData& image) {
  auto* target = static_cast<std::uint8_t*>(mapped.pData);
  // Equal pitches allow one copy of the whole buffer. Otherwise each row goes to its own
  // pitch-spaced slot, and the padding bytes are left untouched.
  if (mapped.RowPitch == image.meta.row_step) {
    if (!image.data.empty()) std::memcpy(target, image.data.data(), image.data.size());
    return true;
  }
  for (std::uint64_t row = 0; row < image.meta.size.height; ++row) {
    std::memcpy(target + row * mapped.RowPitch, image.data.data() + row * image.meta.row_step, image.meta.row_step);
  }
  return true;
}

// Mirrors write_mapped_rows in the reading direction.
bool read_mapped_rows(const D3D11_MAPPED_SUBRESOURCE& mapped, ImageData& image) {
  const auto* source = static_cast<const std::uint8_t*>(mapped.pData);
  if (mapped.RowPitch == image.meta.row_step) {
    if (!image.data.empty()) std::memcpy(image.data.data(), source, image.data.size());
    return true;
  }
  for (std::uint64_t row = 0; row < image.meta.size.height; ++row) {
    std::memcpy(image.data.data() + row * image.meta.row_step, source + row * mapped.RowPitch, image.meta.row_step);
  }
  return true;
}

}  // namespace dx11

winrt::com_ptr<ID3D11Texture2D> StageTextureWriter::create(bool generate_mip_map) {
  TextureDesc desc;
  desc.generate_mip_map = generate_mip_map;
  // All slices take their size and format from the first image.
  desc.meta = images[0].meta;
  desc.target = target;
  desc.samples = samples;
  winrt::com_ptr<ID3D11Texture2D> stage = dx11::create_write_stage_texture(device, desc);
  D3D11_TEXTURE2D_DESC stage_desc{};
  stage->GetDesc(&stage_desc);
  // The level count is read back from the created stage, not computed here.
  for (std::uint32_t level = 0; level < stage_desc.MipLevels; ++level) write_level(level, stage.get());
  return stage;
}

void StageTextureWriter::write_level(std::uint32_t level, ID3D11Texture2D* stage) {
  D3D11_TEXTURE2D_DESC desc{};
  stage->GetDesc(&desc);
  const winrt::com_ptr<ID3D11DeviceContext> context = immediate_context(device);
  for (std::uint32_t j = 0; j < image_count; ++j) {
    ImageData generated;
    const ImageData* level_image = &images[j];
    // Level 0 writes the given image as is; every smaller level is sampled from the full image,
    // not from the level above it.
    if (level != 0) {
      generated = tex_utils::make_mip_level(images[j], level);
      level_image = &generated;
    }
    const UINT index = subresource(level, j, desc.MipLevels);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Any result other than S_OK counts as failure and throws.
    if (context->Map(stage, index, D3D11_MAP_WRITE, 0, &mapped) != S_OK) {
      fail<excpt::MemoryAccessError>("Cannot Map Stage Texture");
    }
    dx11::write_mapped_rows(mapped, *level_image);
    context->Unmap(stage, index);
  }
}

StageTextureReader::StageTextureReader(ID3D11Texture2D* stage_, ID3D11Device* device_)
    : stage(stage_), device(device_) {
  check_readable(stage);
}

ImageData StageTextureReader::read_mapped(const D3D11_TEXTURE2D_DESC& desc, std::uint32_t level, std::uint32_t slice) {
  const winrt::com_ptr<ID3D11DeviceContext> context = immediate_context(device);
  const UINT index = subresource(level, slice, desc.MipLevels);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (context->Map(stage, index, D3D11_MAP_READ, 0, &mapped) != S_OK) {
    fail<excpt::MemoryAccessError>("Cannot Map Stage Texture");
  }
  // The image's size and format come from the stage's own description at this level.
  ImageData image(level_size(desc.Width, desc.Height, level), dx11::from_dxgi_format(desc.Format));
  dx11::read_mapped_rows(mapped, image);
  context->Unmap(stage, index);
  return image;
}

ImageData StageTextureReader::read_image(std::uint32_t level, std::uint32_t slice) {
  D3D11_TEXTURE2D_DESC desc{};
  stage->GetDesc(&desc);
  // A level at or past the stage's level count throws.
  if (level >= desc.MipLevels) fail<excpt::InvalidConfigError>("Mip Map Level not below mip levels");
  return read_mapped(desc, level, slice);
}

std::vector<ImageData> StageTextureReader::read_level(std::uint32_t level) {
  check_readable(stage);
  D3D11_TEXTURE2D_DESC desc{};
  stage->GetDesc(&desc);
  if (level >= desc.MipLevels) fail<excpt::InvalidConfigError>("Mip Map Level not below mip levels");
  std::vector<ImageData> images;
  images.reserve(desc.ArraySize);
  // One image per array slice, so six for a cube map.
  for (std::uint32_t slice = 0; slice < desc.ArraySize; ++slice) images.push_back(read_mapped(desc, level, slice));
  return images;
}

TextureDesc staging_desc_of(ID3D11Texture2D* texture) {
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  TextureDesc result;
  // The stage asks for mips whenever the texture has more than one level, and copies its size,
  // format, target and sample code, so copy_resource can copy the texture whole.
  result.generate_mip_map = desc.MipLevels > 1;
  result.meta = utils::ImageMetaData(utils::ImgSize{desc.Width, desc.Height}, dx11::from_dxgi_format(desc.Format));
  result.target = desc.ArraySize == 6 ? texture::target_type::cube_map : texture::target_type::texture_2d;
  result.samples = dx11::to_sample_bits(desc.SampleDesc.Count);
  return result;
}

std::vector<ImageData> TextureStager::read_subresource(std::uint32_t level) {
  const winrt::com_ptr<ID3D11Texture2D> stage = dx11::create_read_stage_texture(device, staging_desc_of(texture));
  // The whole texture is copied, every level and slice, even though only one level is returned.
  dx11::copy_resource(context, stage.get(), texture);
  StageTextureReader reader(stage.get(), device);
  return reader.read_level(level);
}

std::vector<ImageData> TextureStager::read_region(std::uint32_t level, std::uint32_t x, std::uint32_t y,
                                                  std::uint32_t width, std::uint32_t height, std::uint32_t first_slice,
                                                  std::uint32_t count) {
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  if (level >= desc.MipLevels) fail<excpt::InvalidConfigError>("Mip Map Level not below mip levels");
  const utils::ImgSize size = level_size(desc.Width, desc.Height, level);
  const utils::PixelFormat format = dx11::from_dxgi_format(desc.Format);
  // Depth formats copy only whole subresources: they are read whole and cut.
  const bool whole = utils::is_depth_type(format.type) || width == 0 || height == 0;
  std::vector<ImageData> whole_level;
  winrt::com_ptr<ID3D11Texture2D> stage;
  // A whole read copies the entire texture once and cuts each slice out on the CPU. A region read
  // uses one stage the size of the rectangle and reuses it for every slice.
  if (whole) {
    whole_level = read_subresource(level);
  } else {
    TextureDesc stage_desc;
    stage_desc.meta = utils::ImageMetaData(utils::ImgSize{width, height}, format);
    stage = dx11::create_read_stage_texture(device, stage_desc);
  }
  std::vector<ImageData> images;
  for (std::uint32_t slice = first_slice; slice < first_slice + count; ++slice) {
    // A slice at or past the texture's array size throws the vector-subscript error.
    if (slice >= desc.ArraySize) utils::throw_invalid_vector_subscript();
    if (whole) {
      images.push_back(tex_utils::copy_sub_image(whole_level[slice], x, y, width, height));
      continue;
    }
    if (std::uint64_t{x} + width > size.width || std::uint64_t{y} + height > size.height) {
      throw std::out_of_range("Sub Image Rectangle outside the Image");
    }
    // For x=10, y=20 and 30x40, the box spans (10,20) to (40,60) with depth 0 to 1. It lands at
    // the stage's origin, which is then read as level 0, slice 0.
    const D3D11_BOX box{x, y, 0, x + width, y + height, 1};
    context->CopySubresourceRegion(stage.get(), 0, 0, 0, 0, texture, subresource(level, slice, desc.MipLevels), &box);
    images.push_back(StageTextureReader(stage.get(), device).read_image(0, 0));
  }
  return images;
}

void TextureStager::upload(const ImageData* images, std::uint32_t count, texture::target_type target) {
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  // The stage takes the texture's sample code and mip choice, so the full-resource copy below
  // matches. The image count and target come from the caller.
  StageTextureWriter writer(device, images, count, target, dx11::to_sample_bits(desc.SampleDesc.Count));
  const winrt::com_ptr<ID3D11Texture2D> stage = writer.create(desc.MipLevels > 1);
  dx11::copy_resource(context, texture, stage.get());
}

// Uploads one image as a 2-D texture.
void TextureStager::upload_level(const ImageData& image) { upload(&image, 1, texture::target_type::texture_2d); }

// `faces` must point at six images, one per cube face.
void TextureStager::upload_cube_level(const ImageData* faces) { upload(faces, 6, texture::target_type::cube_map); }

}  // namespace corvan::backend
