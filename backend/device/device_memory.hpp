#pragma once
// What the device's textures and buffers take from the process's memory, as
// the driver lays them out: the software renderer keeps their storage in the
// process's heap, row by row aligned as it draws them, and the device makes
// every upload through a copy of its own. Measured against the heap, the
// driver's blocks included; on a graphics card the storage lies in the card's
// memory and these figures are more than the process takes.

#include <cstdint>

#include "foundation/image.hpp"

namespace corvan::backend::device_memory {

// `storage` as long as the resource lives, and `upload` more while its
// content is uploaded (the copy it goes through, and for a texture the
// smaller levels made from its images one at a time). The device lets go of
// the upload's memory once it has carried the upload out.
struct Cost {
  std::uint64_t storage = 0;
  std::uint64_t upload = 0;
};

// A texture of `faces` images of `size` at `bytes_per_pixel`, with its
// smaller levels when `mips`.
Cost texture(const utils::ImgSize& size, std::uint64_t bytes_per_pixel, std::uint64_t faces, bool mips);

// One image of `size` in `format`, without smaller levels (a target, or a
// texture made from one image); nothing for a side of 0.
Cost plain_texture(const utils::ImgSize& size, const utils::PixelFormat& format);

// A buffer of `bytes` (a mesh's vertex or index list), filled from memory.
Cost buffer(std::uint64_t bytes);

// What a mesh takes itself, beside its buffers.
std::uint64_t mesh_bytes();

// What a sampler takes.
std::uint64_t sampler_bytes();

}  // namespace corvan::backend::device_memory
