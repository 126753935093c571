// Image files as the texture store and the texture import read them: the
// header's size first, then the RGBA8 decoder, and the 16-bit depth decoder
// of a workspace's depth textures.
#include <stb_image.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "foundation/image_files.hpp"
#include "fuzz/fuzz_support.hpp"
#include "workspace/depth_png.hpp"

namespace {

// Decoding a legitimate 16384 x 16384 image takes 2 GB (decoder and image),
// the whole memory libFuzzer allows; such sizes are refused or accepted from
// the header alone, which is what is under test for them.
constexpr std::uint64_t kLargestDecodedPixels = std::uint64_t{1} << 22;

// What the decoder makes of the bytes with other bytes after them. Where the
// decoder reads past the end of a file it reads zeros; a file the loaders
// let through must decode the same with anything after it, or they took a
// file that ends early for a whole one.
std::vector<std::uint8_t> decoded_with_bytes_after(std::span<const std::uint8_t> bytes, int channels, bool wide) {
  std::vector<std::uint8_t> longer(bytes.begin(), bytes.end());
  for (int i = 0; i < 64; ++i) longer.push_back(static_cast<std::uint8_t>(0xA5 ^ (i * 37)));
  int width = 0, height = 0, file_channels = 0;
  void* pixels = wide ? static_cast<void*>(stbi_load_16_from_memory(longer.data(), static_cast<int>(longer.size()),
                                                                    &width, &height, &file_channels, channels))
                      : static_cast<void*>(stbi_load_from_memory(longer.data(), static_cast<int>(longer.size()), &width,
                                                                 &height, &file_channels, channels));
  if (!pixels) return {};
  const std::unique_ptr<void, void (*)(void*)> owned(pixels, stbi_image_free);
  const auto* first = static_cast<const std::uint8_t*>(pixels);
  return {first, first + static_cast<std::size_t>(width) * height * channels * (wide ? 2 : 1)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  corvan::fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  corvan::utils::ImgSize declared;
  try {
    declared = corvan::utils::read_image_size(bytes);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  if (declared.width > corvan::utils::kMaxImageSide || declared.height > corvan::utils::kMaxImageSide) {
    // Refused from the header: the decoder never sees it.
    try {
      corvan::utils::load_image_from_memory(bytes);
    } catch (const std::invalid_argument&) {
      return 0;
    }
    std::abort();
  }
  if (declared.width * declared.height > kLargestDecodedPixels) return 0;
  try {
    const auto image = corvan::utils::load_image_from_memory(bytes);
    if (image.meta.size.width == 0 || image.meta.size.height == 0 ||
        image.data.size() != image.meta.size.width * image.meta.size.height * 4)
      std::abort();
    if (!(image.meta.size == declared)) std::abort();
    if (decoded_with_bytes_after(bytes, 4, false) != image.data) std::abort();
    auto flipped = image;
    corvan::utils::copy_flipped(image, flipped);
  } catch (const std::invalid_argument&) {
  }
  try {
    const auto depth = corvan::k5::decode_depth_png(bytes);
    if (!(depth.meta.size == declared)) std::abort();
    if (decoded_with_bytes_after(bytes, 1, true) != depth.data) std::abort();
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
