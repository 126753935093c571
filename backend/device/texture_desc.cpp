/*
 * Translates the engine's pixel formats, sample-count codes and texture descriptions into their
 * Direct3D 11 and DXGI counterparts, and back. to_dxgi_format searches a fixed table, and
 * from_dxgi_format is a switch over the DXGI formats that table yields. texture_desc combines
 * these with the mip and sample helpers to fill a D3D11_TEXTURE2D_DESC.
 */
#include "backend/device/texture_desc.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "backend/device/errors.hpp"

namespace corvan::backend {

namespace texture {
// Every target other than cube_map is named as a 2-D texture.
const char* target_name(target_type target) { return target == target_type::cube_map ? "CubeMap" : "Tex 2D"; }
}  // namespace texture

namespace dx11 {

namespace {

namespace pix = utils::pix;

// Searched in order: the first equal pixel format gives the DXGI format.
const std::array<std::pair<utils::PixelFormat, DXGI_FORMAT>, 18> to_dxgi_table{{
    {pix::RGBA8, DXGI_FORMAT_R8G8B8A8_UNORM},
    {pix::RGBA16, DXGI_FORMAT_R16G16B16A16_UNORM},
    {pix::BGRA16, DXGI_FORMAT_R16G16B16A16_UNORM},
    {pix::RGBA32F, DXGI_FORMAT_R32G32B32A32_FLOAT},
    {pix::BGRA32F, DXGI_FORMAT_R32G32B32A32_FLOAT},
    {pix::BGRA8, DXGI_FORMAT_B8G8R8A8_UNORM},
    {pix::R8, DXGI_FORMAT_R8_UNORM},
    {pix::R16, DXGI_FORMAT_R16_UNORM},
    {pix::R32F, DXGI_FORMAT_R32_FLOAT},
    {pix::RG8, DXGI_FORMAT_R8G8_UNORM},
    {pix::RG16, DXGI_FORMAT_R16G16_UNORM},
    {pix::RG32F, DXGI_FORMAT_R32G32_FLOAT},
    {pix::Depth8, DXGI_FORMAT_D16_UNORM},
    {pix::Depth16, DXGI_FORMAT_D16_UNORM},
    {pix::Depth32F, DXGI_FORMAT_D32_FLOAT},
    {pix::Depth16Stencil8, DXGI_FORMAT_D24_UNORM_S8_UINT},
    {pix::Depth24Stencil8, DXGI_FORMAT_D24_UNORM_S8_UINT},
    {pix::Depth32FStencil8, DXGI_FORMAT_D32_FLOAT_S8X24_UINT},
}};

}  // namespace

DXGI_FORMAT to_dxgi_format(const utils::PixelFormat& format) {
  // A linear search over the 18 entries where the first match wins; because several pixel formats
  // share one DXGI format, the mapping back cannot be one-to-one.
  for (const auto& [pixel_format, dxgi] : to_dxgi_table) {
    if (pixel_format == format) return dxgi;
  }
  log_error("Required dxgi Format not mapped for pixel format");
  throw std::invalid_argument("Pixel Format not Supported");
}

utils::PixelFormat from_dxgi_format(DXGI_FORMAT format) {
  // Where several pixel formats share a DXGI format, only one comes back: D16_UNORM gives Depth16,
  // and D24_UNORM_S8_UINT gives Depth24Stencil8.
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      return pix::RGBA8;
    case DXGI_FORMAT_R16G16B16A16_UNORM:
      return pix::RGBA16;
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
      return pix::RGBA32F;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      return pix::BGRA8;
    case DXGI_FORMAT_R8_UNORM:
      return pix::R8;
    case DXGI_FORMAT_R16_UNORM:
      return pix::R16;
    case DXGI_FORMAT_R32_FLOAT:
      return pix::R32F;
    case DXGI_FORMAT_R8G8_UNORM:
      return pix::RG8;
    case DXGI_FORMAT_R16G16_UNORM:
      return pix::RG16;
    case DXGI_FORMAT_R32G32_FLOAT:
      return pix::RG32F;
    case DXGI_FORMAT_D16_UNORM:
      return pix::Depth16;
    case DXGI_FORMAT_D32_FLOAT:
      return pix::Depth32F;
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
      return pix::Depth24Stencil8;
    case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
      return pix::Depth32FStencil8;
    default:
      throw excpt::InvalidConfigError("DXGI_Format conversion not supported");
  }
}

texture::sample_bits to_sample_bits(std::uint32_t sample_count) {
  // Only exact powers of two from 2 to 64 get their own code; 0, 1, 3 or 128 all give x1.
  switch (sample_count) {
    case 2:
      return texture::sample_bits::x2;
    case 4:
      return texture::sample_bits::x4;
    case 8:
      return texture::sample_bits::x8;
    case 16:
      return texture::sample_bits::x16;
    case 32:
      return texture::sample_bits::x32;
    case 64:
      return texture::sample_bits::x64;
    default:
      return texture::sample_bits::x1;
  }
}

std::uint32_t sample_count(texture::sample_bits samples) {
  const auto code = static_cast<std::uint32_t>(samples);
  // The enum value is the exponent: x4 is 2, so 1u << 2 gives 4; code 0 or any code above 6 gives
  // 1.
  return code >= 1 && code <= 6 ? 1u << code : 1u;
}

std::uint32_t mip_count(std::uint64_t width, std::uint64_t height) {
  const std::uint64_t largest = std::max(width, height);
  // An empty texture still gets one level, which also keeps log2 away from zero.
  if (largest == 0) return 1;
  // Truncation takes the floor: for 640x480, log2(640) is about 9.32, plus 1 gives 10 levels, from
  // 640 down to 1.
  return static_cast<std::uint32_t>(std::log2(static_cast<double>(largest)) + 1.0);
}

D3D11_TEXTURE2D_DESC texture_desc(ID3D11Device* device, const TextureDesc& desc) {
  D3D11_TEXTURE2D_DESC out{};
  out.Width = static_cast<UINT>(desc.meta.size.width);
  out.Height = static_cast<UINT>(desc.meta.size.height);
  out.MipLevels = desc.generate_mip_map ? mip_count(desc.meta.size.width, desc.meta.size.height) : 1;
  out.ArraySize = 1;
  out.Format = to_dxgi_format(desc.meta.format);
  out.SampleDesc.Count = sample_count(desc.samples);
  UINT quality_levels = 0;
  // The standard pattern is chosen only for more than one sample with a nonzero quality-level
  // count; otherwise quality is 0.
  device->CheckMultisampleQualityLevels(out.Format, out.SampleDesc.Count, &quality_levels);
  out.SampleDesc.Quality =
      quality_levels > 0 && out.SampleDesc.Count > 1 ? static_cast<UINT>(D3D11_STANDARD_MULTISAMPLE_PATTERN) : 0;
  // A cube map is six array slices flagged as a cube.
  if (desc.target == texture::target_type::cube_map) {
    out.ArraySize = 6;
    out.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
  }
  return out;
}

}  // namespace dx11
}  // namespace corvan::backend
