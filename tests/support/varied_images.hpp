#pragma once
// Image files of the layouts that make a decoder work hardest for their
// size: PNG of every colour type and sample depth, interlaced, with its data
// cut into many chunks; progressive JPEG of three and four components
// (CMYK). Each holds width x height pixels of encoded::pattern().

#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "support/encoded_images.hpp"

// The packaged writer's deflate, which its header declares only with the
// writer's code.
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len, int quality);

namespace corvan::test::varied {

struct PngLayout {
  std::uint8_t colour = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
  std::uint8_t depth = 8;   // bits a sample (1, 2, 4, 8, 16)
  bool interlaced = false;
  std::size_t chunk_bytes = 0;  // the data cut into chunks of this size; 0: one chunk
};

inline void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  encoded::put_be32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  encoded::put_be32(out, 0);  // the decoder does not check the checksum
}

inline std::vector<std::uint8_t> png(std::uint32_t width, std::uint32_t height, const PngLayout& layout) {
  const std::uint32_t samples = layout.colour == 0 || layout.colour == 3 ? 1
                                : layout.colour == 4                     ? 2
                                : layout.colour == 2                     ? 3
                                                                         : 4;
  // A sample of the pattern's pixel at the layout's depth.
  const auto sample = [&](std::uint32_t x, std::uint32_t y, std::uint32_t s) -> std::uint32_t {
    const auto colour = encoded::pattern(x, y);
    const std::uint32_t value = layout.colour == 3             ? (x + y) % 16
                                : layout.colour == 4 && s == 1 ? colour[3]
                                                               : colour[s];
    if (layout.depth == 16) return value * 257;
    return value >> (8 - layout.depth);
  };
  // The rows of each pass (one pass when not interlaced), each a filter byte
  // and its samples packed.
  std::vector<std::uint8_t> raw;
  const int passes = layout.interlaced ? 7 : 1;
  static constexpr std::uint32_t kStartX[] = {0, 4, 0, 2, 0, 1, 0}, kStartY[] = {0, 0, 4, 0, 2, 0, 1};
  static constexpr std::uint32_t kStepX[] = {8, 8, 4, 4, 2, 2, 1}, kStepY[] = {8, 8, 8, 4, 4, 2, 2};
  for (int pass = 0; pass < passes; ++pass) {
    const std::uint32_t x0 = layout.interlaced ? kStartX[pass] : 0, y0 = layout.interlaced ? kStartY[pass] : 0;
    const std::uint32_t dx = layout.interlaced ? kStepX[pass] : 1, dy = layout.interlaced ? kStepY[pass] : 1;
    if (x0 >= width || y0 >= height) continue;
    for (std::uint32_t y = y0; y < height; y += dy) {
      raw.push_back(0);
      std::uint32_t bits = 0, count = 0;
      for (std::uint32_t x = x0; x < width; x += dx) {
        for (std::uint32_t s = 0; s < samples; ++s) {
          if (layout.depth == 16) {
            raw.push_back(static_cast<std::uint8_t>(sample(x, y, s) >> 8));
            raw.push_back(static_cast<std::uint8_t>(sample(x, y, s)));
            continue;
          }
          bits = bits << layout.depth | sample(x, y, s);
          count += layout.depth;
          if (count == 8) {
            raw.push_back(static_cast<std::uint8_t>(bits));
            bits = count = 0;
          }
        }
      }
      if (count != 0) raw.push_back(static_cast<std::uint8_t>(bits << (8 - count)));
    }
  }
  int compressed_length = 0;
  unsigned char* compressed = stbi_zlib_compress(raw.data(), static_cast<int>(raw.size()), &compressed_length, 8);
  const std::vector<std::uint8_t> stream(compressed, compressed + compressed_length);
  std::free(compressed);

  std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  encoded::put_be32(header, width);
  encoded::put_be32(header, height);
  header.insert(header.end(), {layout.depth, layout.colour, 0, 0, static_cast<std::uint8_t>(layout.interlaced)});
  put_chunk(out, "IHDR", header);
  if (layout.colour == 3) {
    std::vector<std::uint8_t> palette;
    for (int i = 0; i < 16; ++i) palette.insert(palette.end(), {static_cast<std::uint8_t>(i * 16), 40, 200});
    put_chunk(out, "PLTE", palette);
  }
  const std::size_t step = layout.chunk_bytes == 0 ? stream.size() : layout.chunk_bytes;
  for (std::size_t at = 0; at < stream.size(); at += step) {
    put_chunk(out, "IDAT", {stream.begin() + at, stream.begin() + std::min(stream.size(), at + step)});
  }
  put_chunk(out, "IEND", {});
  return out;
}

// A progressive JPEG of three components (RGB) or four (CMYK, as Adobe
// writes it), made by libjpeg (progressive_jpeg.cpp: its header cannot share
// a file with the program's own).
std::vector<std::uint8_t> progressive_jpeg(std::uint32_t width, std::uint32_t height, int components);

}  // namespace corvan::test::varied
