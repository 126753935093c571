/*
 * Writes Depth16 images as PNG by hand. The samples are laid out row by row behind a filter byte
 * of 0 and turned big-endian, the whole is deflated by the image writer library's compressor, and
 * the result is wrapped in IHDR, IDAT and IEND chunks, each carrying its length and a CRC.
 * Decoding is handed whole to the image file loader.
 */
#include "workspace/depth_png.hpp"

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "foundation/image_files.hpp"

// The compressor of the image writer library; its header declares it only
// inside the implementation.
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len, int quality);

namespace corvan::k5 {

namespace {

std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  // The table is built once, on the first call, and reused after that.
  static const auto table = make_crc_table();
  // The register starts with every bit set and is inverted at the end.
  std::uint32_t c = 0xFFFFFFFFu;
  for (const std::uint8_t byte : bytes) c = table[(c ^ byte) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Most significant byte first, as PNG stores its integers: 258 gives 00 00 01 02.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void put_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  // The CRC covers the chunk type and data but not the length, so it starts after the length.
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, crc32(std::span(out).subspan(start)));
}

struct CompressedFree {
  // Frees the compressor's buffer on every way out of encode_depth_png.
  void operator()(unsigned char* bytes) const { std::free(bytes); }
};

}  // namespace

std::vector<std::uint8_t> encode_depth_png(const utils::Image<>& image) {
  if (!(image.meta.format == utils::pix::Depth16)) throw std::invalid_argument("Depth PNG needs a Depth16 image");
  const std::uint64_t width = image.meta.size.width;
  const std::uint64_t height = image.meta.size.height;
  const std::uint64_t step = image.meta.row_step;
  // PNG dimensions must fit in 31 bits. Each row needs at least two bytes per sample, and the data
  // must cover every row's step.
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF || step < width * 2 ||
      image.data.size() < step * height) {
    throw std::invalid_argument("Depth PNG image layout");
  }
  // Each row: filter type 0, then the samples big-endian.
  const std::uint64_t row_bytes = 1 + width * 2;
  // The compressor takes an int length, so the filtered rows must fit in one. For example, width
  // 1000 gives 2001 bytes a row.
  if (row_bytes * height > static_cast<std::uint64_t>(INT_MAX)) throw std::invalid_argument("Depth PNG too large");
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(row_bytes * height));
  std::size_t at = 0;
  for (std::uint64_t y = 0; y < height; ++y) {
    raw[at++] = 0;
    const std::uint8_t* row = image.data.data() + y * step;
    for (std::uint64_t x = 0; x < width; ++x) {
      std::uint16_t sample = 0;
      // memcpy reads the sample without needing alignment. Its high byte is then written first.
      std::memcpy(&sample, row + x * 2, 2);
      raw[at++] = static_cast<std::uint8_t>(sample >> 8);
      raw[at++] = static_cast<std::uint8_t>(sample & 0xFFu);
    }
  }
  int compressed_size = 0;
  std::unique_ptr<unsigned char, CompressedFree> compressed(
      stbi_zlib_compress(raw.data(), static_cast<int>(raw.size()), &compressed_size, 8));
  if (!compressed) throw std::runtime_error("Depth PNG compression failed");

  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  put_u32(header, static_cast<std::uint32_t>(width));
  put_u32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {16, 0, 0, 0, 0});  // 16 bits, greyscale, deflate, filter 0, no interlace
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", std::span(compressed.get(), static_cast<std::size_t>(compressed_size)));
  put_chunk(png, "IEND", {});
  return png;
}

// Every check and any widening of 8-bit files are left to the loader.
utils::Image<> decode_depth_png(std::span<const std::uint8_t> bytes) { return utils::load_depth16_from_memory(bytes); }

}  // namespace corvan::k5
