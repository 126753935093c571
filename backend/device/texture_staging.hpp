#pragma once
// Moving images into and out of textures through staging textures, with mip
// levels made on the CPU, rectangle cuts and the re-creation of a texture at a
// new size.

#include <cstdint>
#include <functional>
#include <vector>

#include "backend/device/texture_desc.hpp"
#include "backend/device/texture_manager.hpp"
#include "foundation/image.hpp"
#include "platform/d3d11.hpp"
#include "platform/winrt.hpp"

namespace corvan::backend {

using ImageData = utils::Image<>;

namespace tex_utils {

// Point-samples level `level` of `source` into `destination`; false (logged)
// when the destination does not have the level's size.
bool fill_img_mip_map(const ImageData& source, ImageData& destination, std::uint32_t level);
ImageData make_mip_level(const ImageData& image, std::uint32_t level);
// The rectangle (x, y, width, height) of `image`. Throws std::out_of_range when
// the rectangle does not lie inside the image.
ImageData copy_sub_image(const ImageData& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                         std::uint32_t height);

// A texture like `current` (format, slices, sample description, usage,
// bindings, flags) at the size of `meta` with a full mip chain. Failures go
// through check_hr.
winrt::com_ptr<ID3D11Texture2D> make_reallocated_texture(ID3D11Device* device, ID3D11Texture2D* current,
                                                         const utils::ImageMetaData& meta);
// Puts `resource` behind the record and refreshes the live handle's level data.
void install_texture(TexData& record, winrt::com_ptr<ID3D11Texture2D> resource);
// A task that re-creates the record's texture at the size of `meta` and puts it
// in place of the old one; the record keeps its old texture when that fails.
std::function<void()> reallocation_task(ID3D11Device* device, TexData* record, const utils::ImageMetaData& meta);

}  // namespace tex_utils

namespace dx11 {
bool write_mapped_rows(const D3D11_MAPPED_SUBRESOURCE& mapped, const ImageData& image);
bool read_mapped_rows(const D3D11_MAPPED_SUBRESOURCE& mapped, ImageData& image);
}  // namespace dx11

// Builds a CPU-writable staging texture from one image or six cube faces.
class StageTextureWriter {
 public:
  StageTextureWriter(ID3D11Device* device, const ImageData* images, std::uint32_t image_count,
                     texture::target_type target, texture::sample_bits samples)
      : device(device), images(images), image_count(image_count), target(target), samples(samples) {}

  winrt::com_ptr<ID3D11Texture2D> create(bool generate_mip_map);
  void write_level(std::uint32_t level, ID3D11Texture2D* stage);

 private:
  ID3D11Device* device;
  const ImageData* images;
  std::uint32_t image_count;
  texture::target_type target;
  texture::sample_bits samples;
};

// Reads mip levels of a CPU-readable staging texture into images.
class StageTextureReader {
 public:
  // Throws excpt::InvalidConfigError "Texture Cannot be Read" without CPU read access.
  StageTextureReader(ID3D11Texture2D* stage, ID3D11Device* device);

  ImageData read_image(std::uint32_t level, std::uint32_t slice);
  // One image per array slice, in slice order.
  std::vector<ImageData> read_level(std::uint32_t level);

 private:
  ImageData read_mapped(const D3D11_TEXTURE2D_DESC& desc, std::uint32_t level, std::uint32_t slice);

  ID3D11Texture2D* stage;
  ID3D11Device* device;
};

// A complete synchronous read or upload of one texture on `context`; the
// caller holds the device mutex.
class TextureStager {
 public:
  TextureStager(ID3D11Texture2D* texture, ID3D11Device* device, ID3D11DeviceContext* context)
      : texture(texture), device(device), context(context) {}

  std::vector<ImageData> read_subresource(std::uint32_t level);
  // The region of `level` in array slices first_slice.., copied on the device
  // into a staging texture of the region's size, so only the region travels.
  // A region outside the level throws std::out_of_range "Sub Image Rectangle
  // outside the Image"; a slice past the last "invalid vector subscript".
  std::vector<ImageData> read_region(std::uint32_t level, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t first_slice, std::uint32_t count);
  void upload_level(const ImageData& image);
  // Six faces in array-slice order (+X, -X, +Y, -Y, +Z, -Z).
  void upload_cube_level(const ImageData* faces);

 private:
  void upload(const ImageData* images, std::uint32_t count, texture::target_type target);

  ID3D11Texture2D* texture;
  ID3D11Device* device;
  ID3D11DeviceContext* context;
};

// The description that makes a staging copy of `texture`'s whole resource.
TextureDesc staging_desc_of(ID3D11Texture2D* texture);

}  // namespace corvan::backend
