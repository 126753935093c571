/*
 * Maps DXGI formats to their GL texture and vertex-attribute descriptions, and converts 24/8
 * depth-stencil texels between GL's and Direct3D's packing. Texture formats are found by a linear
 * search of a constant table whose rows follow FormatInfo's field order. Vertex formats come from
 * a switch. Colour rows are renderable and depth rows are not, since depth is written through
 * depth-stencil views.
 */
#include "d3d/formats.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace platform::d3d {
namespace {

// bytes_per_texel is the size of one texel as DXGI lays it out, e.g. 8 for R16G16B16A16. The pixel
// format and type make uploads and readbacks keep DXGI's byte order. For example, B8G8R8A8 is
// stored as GL_RGBA8 but transferred as GL_BGRA, so GL swaps the channels during the transfer.
constexpr std::array kFormats{
    FormatInfo{DXGI_FORMAT_R8G8B8A8_UNORM, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, FormatKind::color, true, false},
    FormatInfo{DXGI_FORMAT_B8G8R8A8_UNORM, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, FormatKind::color, true, false},
    FormatInfo{DXGI_FORMAT_R16G16B16A16_UNORM, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, FormatKind::color, true,
               false},
    FormatInfo{DXGI_FORMAT_R16G16B16A16_FLOAT, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, FormatKind::color, true, false},
    FormatInfo{DXGI_FORMAT_R32G32B32A32_FLOAT, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, FormatKind::color, true, false},
    FormatInfo{DXGI_FORMAT_R8_UNORM, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, FormatKind::color, true, false},
    FormatInfo{DXGI_FORMAT_R16_UNORM, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, FormatKind::color, true, false},
    FormatInfo{DXGI_FORMAT_R32_FLOAT, GL_R32F, GL_RED, GL_FLOAT, 4, FormatKind::color, true, false},
    FormatInfo{DXGI_FORMAT_R8G8_UNORM, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, FormatKind::color, true, false},
    FormatInfo{DXGI_FORMAT_R16G16_UNORM, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, FormatKind::color, true, false},
    FormatInfo{DXGI_FORMAT_R32G32_FLOAT, GL_RG32F, GL_RG, GL_FLOAT, 8, FormatKind::color, true, false},
    FormatInfo{DXGI_FORMAT_R10G10B10A2_UNORM, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4,
               FormatKind::color, true, false},
    FormatInfo{DXGI_FORMAT_R32_UINT, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 4, FormatKind::color, true, false},
    FormatInfo{DXGI_FORMAT_D16_UNORM, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, FormatKind::depth,
               false, false},
    FormatInfo{DXGI_FORMAT_D32_FLOAT, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, FormatKind::depth, false,
               false},
    FormatInfo{DXGI_FORMAT_D24_UNORM_S8_UINT, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4,
               FormatKind::depth_stencil, false, false},
    // Typeless relatives of D24S8 share its storage so that copies between them are plain GL copies.
    FormatInfo{DXGI_FORMAT_R24G8_TYPELESS, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4,
               FormatKind::depth_stencil, false, false},
    FormatInfo{DXGI_FORMAT_R24_UNORM_X8_TYPELESS, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4,
               FormatKind::depth_stencil, false, true},
    // D3D's 64-bit layout (float depth, stencil in bits 32-39) is GL's FLOAT_32_UNSIGNED_INT_24_8_REV.
    FormatInfo{DXGI_FORMAT_D32_FLOAT_S8X24_UINT, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL,
               GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8, FormatKind::depth_stencil, false, false},
};

}  // namespace

// Returns a pointer into the static table, valid for the program's whole life. The first matching
// row wins. A format with no row, such as a typeless colour format, gives null.
const FormatInfo* texture_format(DXGI_FORMAT format) {
  for (const auto& info : kFormats)
    if (info.dxgi == format) return &info;
  return nullptr;
}

// Fills out with component count, GL type, normalized and integer flags and byte size. Bytes is
// components times one component's size: R32G32B32_FLOAT is 3 × 4 = 12. For unsupported formats
// out is left untouched and the result is false.
bool vertex_format(DXGI_FORMAT format, VertexFormat& out) {
  switch (format) {
    case DXGI_FORMAT_R32_FLOAT:
      out = {1, GL_FLOAT, false, false, 4};
      return true;
    case DXGI_FORMAT_R32G32_FLOAT:
      out = {2, GL_FLOAT, false, false, 8};
      return true;
    case DXGI_FORMAT_R32G32B32_FLOAT:
      out = {3, GL_FLOAT, false, false, 12};
      return true;
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
      out = {4, GL_FLOAT, false, false, 16};
      return true;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      out = {4, GL_UNSIGNED_BYTE, true, false, 4};
      return true;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      // GL accepts GL_BGRA as the component count of normalized unsigned bytes. It swaps the first
      // and third bytes, so the shader sees red, green, blue, alpha.
      out = {GL_BGRA, GL_UNSIGNED_BYTE, true, false, 4};
      return true;
    case DXGI_FORMAT_R16G16_FLOAT:
      out = {2, GL_HALF_FLOAT, false, false, 4};
      return true;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
      out = {4, GL_HALF_FLOAT, false, false, 8};
      return true;
    case DXGI_FORMAT_R32_UINT:
      // integer keeps the values as integers for the shader instead of converting them to float;
      // normalized stays false for these formats.
      out = {1, GL_UNSIGNED_INT, false, true, 4};
      return true;
    case DXGI_FORMAT_R32G32_UINT:
      out = {2, GL_UNSIGNED_INT, false, true, 8};
      return true;
    case DXGI_FORMAT_R32G32B32A32_UINT:
      out = {4, GL_UNSIGNED_INT, false, true, 16};
      return true;
    case DXGI_FORMAT_R32_SINT:
      out = {1, GL_INT, false, true, 4};
      return true;
    case DXGI_FORMAT_R32G32B32A32_SINT:
      out = {4, GL_INT, false, true, 16};
      return true;
    case DXGI_FORMAT_R8G8B8A8_UINT:
      out = {4, GL_UNSIGNED_BYTE, false, true, 4};
      return true;
    default:
      return false;
  }
}

void d24s8_gl_to_d3d(void* texels, size_t count) {
  auto* p = static_cast<std::uint32_t*>(texels);
  // GL keeps depth in the high 24 bits and stencil in the low 8. Rotating right by 8 moves depth
  // to bits 0-23 and stencil to 24-31: GL's 0xABCDEF12 becomes 0x12ABCDEF. Works in place on count
  // 4-byte texels.
  for (size_t i = 0; i < count; ++i) p[i] = (p[i] >> 8) | (p[i] << 24);
}

void d24s8_d3d_to_gl(const void* source, void* target, size_t count) {
  const auto* s = static_cast<const std::uint32_t*>(source);
  auto* t = static_cast<std::uint32_t*>(target);
  // The inverse rotation, written to a separate buffer: 0x12ABCDEF becomes 0xABCDEF12.
  for (size_t i = 0; i < count; ++i) t[i] = (s[i] << 8) | (s[i] >> 24);
}

}  // namespace platform::d3d
