#pragma once
// The texture vocabulary: targets, sample counts, texture descriptions and the
// tables between pixel formats and DXGI formats.

#include <cstdint>

#include "foundation/image.hpp"
#include "platform/d3d11.hpp"

namespace corvan::backend {

namespace texture {
// The largest side of a Direct3D 11 texture, and so of every camera, screen
// and window that renders into one.
inline constexpr std::uint32_t kMaxSide = 16384;
enum class target_type : std::uint32_t { texture_2d = 0, cube_map = 1 };
// Base-2 logarithm of the multisample count.
enum class sample_bits : std::uint32_t { x1 = 0, x2 = 1, x4 = 2, x8 = 3, x16 = 4, x32 = 5, x64 = 6 };
// "CubeMap" or "Tex 2D", as the logs name a target.
const char* target_name(target_type target);
}  // namespace texture

struct TextureDesc {
  bool generate_mip_map = false;
  utils::ImageMetaData meta;
  texture::target_type target = texture::target_type::texture_2d;
  texture::sample_bits samples = texture::sample_bits::x1;
};

namespace dx11 {

// Throws std::invalid_argument "Pixel Format not Supported" (after logging) for
// a format without a DXGI format.
DXGI_FORMAT to_dxgi_format(const utils::PixelFormat& format);
// Throws excpt::InvalidConfigError "DXGI_Format conversion not supported".
utils::PixelFormat from_dxgi_format(DXGI_FORMAT format);
texture::sample_bits to_sample_bits(std::uint32_t sample_count);
// Direct3D sample count of a sample-count code: 2^n for 1..6, else 1.
std::uint32_t sample_count(texture::sample_bits samples);
// Levels of a full mip chain: floor(log2(max(width, height))) + 1.
std::uint32_t mip_count(std::uint64_t width, std::uint64_t height);

// The Direct3D description of `desc`; usage, bind flags and CPU access are zero.
D3D11_TEXTURE2D_DESC texture_desc(ID3D11Device* device, const TextureDesc& desc);

}  // namespace dx11
}  // namespace corvan::backend
