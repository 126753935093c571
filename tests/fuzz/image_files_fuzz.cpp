// Image files as the texture store and the texture import read them: the
// header's size first, then the RGBA8 decoder, and the 16-bit depth decoder
// of a workspace's depth textures.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "foundation/image_files.hpp"
#include "fuzz/fuzz_support.hpp"
#include "workspace/depth_png.hpp"

namespace {

// Decoding a legitimate 16384 x 16384 image takes 2 GB (decoder and image),
// the whole memory libFuzzer allows; such sizes are refused or accepted from
// the header alone, which is what is under test for them.
constexpr std::uint64_t kLargestDecodedPixels = std::uint64_t{1} << 22;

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
    auto flipped = image;
    corvan::utils::copy_flipped(image, flipped);
  } catch (const std::invalid_argument&) {
  }
  try {
    const auto depth = corvan::k5::decode_depth_png(bytes);
    if (depth.meta.size.width == 0 || depth.meta.size.height == 0) std::abort();
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
