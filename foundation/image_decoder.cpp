/*
 * Builds the packaged image decoder with its allocation hooks routed to take_block, resize_block
 * and give_block, so each block the decoder takes or lets go is reported to the thread's innermost
 * DecodeCharge. Every block carries a 16-byte header in front of the pixels that records what it
 * was charged, and that recorded figure is what comes back on release. The public calls wrap the
 * decoder's in-memory entry points and return Owned pointers that free through the decoder itself.
 */
#include "foundation/image_decoder.hpp"

#include <cstdlib>
#include <cstring>

#include "foundation/heap_block.hpp"
#include "foundation/image_files.hpp"

namespace corvan::utils::image_decoder {
namespace {

// Each block carries the bytes it was charged in front of it, so that what is
// given back is what was taken whatever the allocator made of the block.
constexpr std::size_t kHeader = 16;

// The heap's figure for the request plus its header, so a 100-byte request is charged
// heap_block_bytes(116).
std::uint64_t charged(std::uint64_t size) { return heap_block_bytes(size + kHeader); }

void* take_block(std::size_t size) {
  // Refuses a size the header would push past SIZE_MAX, before anything is charged.
  if (size > SIZE_MAX - kHeader) return nullptr;
  DecodeCharge* const charge = DecodeCharge::current();
  const std::uint64_t bytes = charged(size);
  // Charged before malloc; try_take keeps a refusal inside the charge and returns null, so no
  // exception crosses the decoder.
  if (charge && !charge->try_take(bytes)) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) {
    // A failed malloc hands its charge straight back, leaving nothing held.
    if (charge) charge->give(bytes);
    return nullptr;
  }
  // Records the charged bytes so release gives back exactly this figure rather than recomputing
  // it.
  std::memcpy(block, &bytes, sizeof bytes);
  return block + kHeader;
}

void give_block(void* pixels) {
  if (!pixels) return;
  auto* block = static_cast<unsigned char*>(pixels) - kHeader;
  std::uint64_t bytes = 0;
  std::memcpy(&bytes, block, sizeof bytes);
  std::free(block);
  // The charge is looked up at release time, so it is given to whichever charge is innermost then.
  if (DecodeCharge* const charge = DecodeCharge::current()) charge->give(bytes);
}

// The new block is charged before it is taken and the old one given back
// once it is gone: the allocator may hold both while it copies.
void* resize_block(void* pixels, std::size_t size) {
  // A null block grows from nothing, as malloc.
  if (!pixels) return take_block(size);
  if (size > SIZE_MAX - kHeader) return nullptr;
  auto* block = static_cast<unsigned char*>(pixels) - kHeader;
  std::uint64_t old_bytes = 0;
  std::memcpy(&old_bytes, block, sizeof old_bytes);
  DecodeCharge* const charge = DecodeCharge::current();
  const std::uint64_t bytes = charged(size);
  if (charge && !charge->try_take(bytes)) return nullptr;
  // On failure realloc leaves the old block in place and still charged, so only the new charge is
  // returned.
  auto* moved = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (!moved) {
    if (charge) charge->give(bytes);
    return nullptr;
  }
  std::memcpy(moved, &bytes, sizeof bytes);
  // The old charge goes only once the move succeeded.
  if (charge) charge->give(old_bytes);
  return moved + kHeader;
}

}  // namespace
}  // namespace corvan::utils::image_decoder

// These hooks must precede the implementation include to take effect.
#define STBI_MALLOC(size) corvan::utils::image_decoder::take_block(size)
#define STBI_REALLOC(pixels, size) corvan::utils::image_decoder::resize_block(pixels, size)
#define STBI_FREE(pixels) corvan::utils::image_decoder::give_block(pixels)
#define STBI_NO_STDIO
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace corvan::utils::image_decoder {
namespace {

const stbi_uc* data(std::span<const std::uint8_t> encoded) { return encoded.data(); }
// The callers never pass more than the decoder counts in an int.
int length(std::span<const std::uint8_t> encoded) { return static_cast<int>(encoded.size()); }

}  // namespace

// stbi_image_free ends in give_block, returning the block's charge.
void Freer::operator()(void* pixels) const { stbi_image_free(pixels); }

bool info(std::span<const std::uint8_t> encoded, int* width, int* height, int* channels) {
  return stbi_info_from_memory(data(encoded), length(encoded), width, height, channels) != 0;
}

Owned<std::uint8_t> load_8(std::span<const std::uint8_t> encoded, int* width, int* height, int* channels,
                           int wanted_channels) {
  return Owned<std::uint8_t>(
      stbi_load_from_memory(data(encoded), length(encoded), width, height, channels, wanted_channels));
}

Owned<std::uint16_t> load_16(std::span<const std::uint8_t> encoded, int* width, int* height, int* channels,
                             int wanted_channels) {
  return Owned<std::uint16_t>(
      stbi_load_16_from_memory(data(encoded), length(encoded), width, height, channels, wanted_channels));
}

Owned<char> inflate(std::span<const std::uint8_t> stream, int initial_size, int* length_made, bool with_header) {
  return Owned<char>(stbi_zlib_decode_malloc_guesssize_headerflag(
      reinterpret_cast<const char*>(stream.data()), length(stream), initial_size, length_made, with_header ? 1 : 0));
}

const char* failure_reason() { return stbi_failure_reason(); }

std::uint64_t block_bytes(std::uint64_t size) { return charged(size); }

// What written_png_decode_cost takes and gives first for the format probe.
std::uint64_t format_probe_bytes() { return charged(sizeof(stbi__jpeg)); }

}  // namespace corvan::utils::image_decoder
