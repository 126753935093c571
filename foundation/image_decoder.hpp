#pragma once
// The image decoder the image files are read with, built into this library
// from the packaged decoder's header so that every block it takes goes
// through the thread's decode charge (utils::DecodeCharge): what decoding
// takes is then measured as it is taken, not worked out from a model.

#include <cstdint>
#include <memory>
#include <span>

namespace corvan::utils::image_decoder {

struct Freer {
  void operator()(void* pixels) const;
};
template <class T>
using Owned = std::unique_ptr<T, Freer>;

// The decoder's calls of the same names, over the bytes given.
bool info(std::span<const std::uint8_t> encoded, int* width, int* height, int* channels);
Owned<std::uint8_t> load_8(std::span<const std::uint8_t> encoded, int* width, int* height, int* channels,
                           int wanted_channels);
Owned<std::uint16_t> load_16(std::span<const std::uint8_t> encoded, int* width, int* height, int* channels,
                             int wanted_channels);
// The zlib stream inflated into a block first `initial_size` bytes large; null
// when it cannot be.
Owned<char> inflate(std::span<const std::uint8_t> stream, int initial_size, int* length, bool with_header);
// Why the last call on this thread failed; may be null.
const char* failure_reason();

// What a block of `size` bytes the decoder takes is charged, its header
// included.
std::uint64_t block_bytes(std::uint64_t size);
// The block the decoder takes for a moment whenever it finds out a file's
// format or size (its JPEG reader's state, made to test for a JPEG).
std::uint64_t format_probe_bytes();

}  // namespace corvan::utils::image_decoder
