#include <algorithm>
#include <cstring>

#include "capture/grabber.hpp"

#if defined(__x86_64__)
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VECTOR_CLONES
#endif

namespace platform::capture {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

void pad(int width, int height, const PixelTarget& target) {
  const std::uint32_t black = kOpaque;
  for (int y = 0; y < target.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(target.pixels + y * target.stride);
    const int from = y < height ? width : 0;
    std::fill(row + from, row + target.width, black);
  }
}

// Each row converted by `convert(source pixel) -> target pixel`, both read
// and written as little-endian 32-bit words. Built with full vectorisation
// (the build gives this file -O3), in an AVX2 version too where the
// processor has it: a full-HD frame is 8 MB per pass.
template <class Convert>
[[gnu::always_inline]] inline void copy_words(const std::uint8_t* source, std::size_t source_stride, int width,
                                              int height, const PixelTarget& target, Convert convert) {
  const int columns = std::min(width, target.width);
  const int rows = std::min(height, target.height);
  for (int y = 0; y < rows; ++y) {
    const auto* in = reinterpret_cast<const std::uint32_t*>(source + y * source_stride);
    auto* out = reinterpret_cast<std::uint32_t*>(target.pixels + y * target.stride);
    for (int x = 0; x < columns; ++x) out[x] = convert(in[x]);
  }
  pad(columns, rows, target);
}

}  // namespace

VECTOR_CLONES void copy_xrgb(const std::uint8_t* source, std::size_t source_stride, int width, int height,
                             const PixelTarget& target) {
  if (target.bgra) {
    copy_words(source, source_stride, width, height, target, [](std::uint32_t p) { return p | kOpaque; });
  } else {
    copy_words(source, source_stride, width, height, target,
               [](std::uint32_t p) { return ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16) | kOpaque; });
  }
}

VECTOR_CLONES void copy_rgba(const std::uint8_t* source, std::size_t source_stride, int width, int height,
                             const PixelTarget& target) {
  if (target.bgra) {
    copy_words(source, source_stride, width, height, target,
               [](std::uint32_t p) { return ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16) | kOpaque; });
  } else {
    copy_words(source, source_stride, width, height, target, [](std::uint32_t p) { return p | kOpaque; });
  }
}

}  // namespace platform::capture
