// libjpeg's types clash with the program's own: the maker of progressive
// JPEG files lives apart from the tests that use it.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

// The library's header uses size_t and FILE without including their own.
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "support/encoded_images.hpp"
#include "support/varied_images.hpp"

namespace corvan::test::varied {

std::vector<std::uint8_t> progressive_jpeg(std::uint32_t width, std::uint32_t height, int components) {
  jpeg_compress_struct compress{};
  jpeg_error_mgr errors{};
  compress.err = jpeg_std_error(&errors);
  jpeg_create_compress(&compress);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&compress, &buffer, &size);
  compress.image_width = width;
  compress.image_height = height;
  compress.input_components = components;
  compress.in_color_space = components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&compress);
  jpeg_simple_progression(&compress);
  jpeg_start_compress(&compress, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * components);
  while (compress.next_scanline < height) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto colour = encoded::pattern(x, compress.next_scanline);
      for (int c = 0; c < components; ++c) row[x * components + c] = colour[c % 3];
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&compress, rows, 1);
  }
  jpeg_finish_compress(&compress);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&compress);
  std::free(buffer);
  return out;
}

}  // namespace corvan::test::varied
