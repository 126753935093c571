#include "backend/device/device_memory.hpp"

#include <algorithm>

#include "foundation/heap_block.hpp"

namespace corvan::backend::device_memory {

namespace {

constexpr std::uint64_t align(std::uint64_t value, std::uint64_t to) { return (value + to - 1) / to * to; }

// The driver draws in blocks of 4 x 4 pixels and keeps a row on whole cache
// lines, each level starting on one.
constexpr std::uint64_t kBlockSide = 4;
constexpr std::uint64_t kCacheLine = 64;
// What a texture holds beside its levels (its records on the device and in
// the driver), measured at about 3 KiB and half a KiB more a level.
constexpr std::uint64_t kTextureOwn = 16 << 10;
constexpr std::uint64_t kTextureLevelOwn = 1 << 10;
// What a buffer and a mesh hold beside their data.
constexpr std::uint64_t kBufferOwn = 4 << 10;
constexpr std::uint64_t kMeshOwn = 4 << 10;
// What a sampler holds on the device and in the driver, measured at 500 to
// 560 bytes.
constexpr std::uint64_t kSamplerOwn = 576;

}  // namespace

Cost texture(const utils::ImgSize& size, std::uint64_t bytes_per_pixel, std::uint64_t faces, bool mips) {
  std::uint64_t laid_out = 0;
  std::uint64_t tight = 0;
  std::uint64_t levels = 0;
  std::uint64_t second_level = 0;
  for (std::uint64_t width = size.width, height = size.height;;
       width = std::max<std::uint64_t>(width / 2, 1), height = std::max<std::uint64_t>(height / 2, 1)) {
    const std::uint64_t row = align(align(width, kBlockSide) * bytes_per_pixel, kCacheLine);
    laid_out += align(row * align(height, kBlockSide) * faces, kCacheLine);
    tight += width * height * bytes_per_pixel * faces;
    if (++levels == 2) second_level = width * height * bytes_per_pixel;
    if (!mips || (width == 1 && height == 1)) break;
  }
  Cost cost;
  cost.storage = utils::heap_block_bytes(laid_out + kCacheLine) + kTextureOwn + kTextureLevelOwn * levels;
  // The images go through a copy of every level, the smaller ones made one
  // at a time from the first.
  cost.upload = utils::heap_block_bytes(tight) + utils::heap_block_bytes(second_level);
  return cost;
}

Cost plain_texture(const utils::ImgSize& size, const utils::PixelFormat& format) {
  if (size.width == 0 || size.height == 0) return {};
  return texture(size, format.bytes_per_block / format.pixels_per_block, 1, false);
}

Cost buffer(std::uint64_t bytes) {
  Cost cost;
  cost.storage = utils::heap_block_bytes(bytes + kCacheLine) + kBufferOwn;
  cost.upload = utils::heap_block_bytes(bytes);
  return cost;
}

std::uint64_t mesh_bytes() { return kMeshOwn; }

std::uint64_t sampler_bytes() { return kSamplerOwn; }

}  // namespace corvan::backend::device_memory
