#pragma once
// Small image files whose headers declare far more than they hold: what a
// decoder must refuse before it allocates for the declared size.

#include <cstdint>
#include <string>
#include <vector>

namespace corvan::test {

inline void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
inline void put_be(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A 54-byte 24-bit BMP header without pixels declaring width x height.
inline std::vector<std::uint8_t> bmp_header(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out{'B', 'M'};
  put_le(out, 54, 4);  // file size
  put_le(out, 0, 4);   // reserved
  put_le(out, 54, 4);  // pixel offset
  put_le(out, 40, 4);  // info header size
  put_le(out, width, 4);
  put_le(out, height, 4);
  put_le(out, 1, 2);   // planes
  put_le(out, 24, 2);  // bits per pixel
  for (int i = 0; i < 6; ++i) put_le(out, 0, 4);
  return out;
}

// A 2 x 1 8-bit BMP whose palette has `entries` colours and whose pixels
// name colours 0 and `index`.
inline std::vector<std::uint8_t> bmp_naming_colour(std::uint32_t entries, std::uint8_t index) {
  const std::uint32_t offset = 54 + 4 * entries;
  std::vector<std::uint8_t> out{'B', 'M'};
  put_le(out, offset + 4, 4);  // file size
  put_le(out, 0, 4);           // reserved
  put_le(out, offset, 4);      // pixel offset
  put_le(out, 40, 4);          // info header size
  put_le(out, 2, 4);
  put_le(out, 1, 4);
  put_le(out, 1, 2);  // planes
  put_le(out, 8, 2);  // bits per pixel
  for (int i = 0; i < 6; ++i) put_le(out, 0, 4);
  for (std::uint32_t colour = 0; colour < entries; ++colour) put_le(out, 0x00405060 + colour, 4);
  out.insert(out.end(), {0, index, 0, 0});  // the row and its padding
  return out;
}

// An uncompressed 24-bit TGA: its 18-byte header declaring width x height,
// then `pixel_bytes` bytes of pixels (3 x width x height make it whole).
inline std::vector<std::uint8_t> tga_header(std::uint16_t width, std::uint16_t height, std::size_t pixel_bytes) {
  std::vector<std::uint8_t> out{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put_le(out, width, 2);
  put_le(out, height, 2);
  out.push_back(24);
  out.push_back(0);
  out.insert(out.end(), pixel_bytes, 0x7f);
  return out;
}

// A PNG chunk; the decoder does not check the checksum, so it is left zero.
inline void put_png_chunk(std::vector<std::uint8_t>& out, const char* type, std::uint32_t declared_length,
                          const std::vector<std::uint8_t>& data) {
  put_be(out, declared_length);
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_be(out, 0);
}

// An 8-bit RGBA PNG of width x height whose one data chunk declares
// `idat_length` bytes and holds `idat_bytes` zero bytes.
inline std::vector<std::uint8_t> png_with_idat(std::uint32_t width, std::uint32_t height, std::uint32_t idat_length,
                                               std::size_t idat_bytes) {
  std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put_be(header, width);
  put_be(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  put_png_chunk(out, "IHDR", 13, header);
  put_be(out, idat_length);
  out.insert(out.end(), {'I', 'D', 'A', 'T'});
  out.insert(out.end(), idat_bytes, 0);
  return out;
}

// A 1 x 1 RGBA PNG whose data, in deflate's fixed codes, is the row's
// filter byte and then a copy of its four samples from distance code 30,
// which deflate does not define.
inline std::vector<std::uint8_t> png_copying_from_distance_code_30() {
  std::vector<std::uint8_t> stream{0x78, 0x01};
  std::uint32_t bits = 0;
  int count = 0;
  const auto put = [&](std::uint32_t value, int length) {  // first bit lowest
    for (int bit = 0; bit < length; ++bit) {
      bits |= ((value >> bit) & 1u) << count;
      if (++count == 8) {
        stream.push_back(static_cast<std::uint8_t>(bits));
        bits = 0;
        count = 0;
      }
    }
  };
  const auto put_code = [&](std::uint32_t code, int length) {  // Huffman codes go highest bit first
    for (int bit = length - 1; bit >= 0; --bit) put((code >> bit) & 1u, 1);
  };
  put(1, 1);          // the last block
  put(1, 2);          // of fixed codes
  put_code(0x30, 8);  // literal 0: no filter
  put_code(0x02, 7);  // length 4
  put_code(30, 5);    // distance code 30
  put_code(0x00, 7);  // end of block
  if (count > 0) stream.push_back(static_cast<std::uint8_t>(bits));
  stream.insert(stream.end(), 4, 0);  // the checksum, which the decoder does not check
  std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put_be(header, 1);
  put_be(header, 1);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  put_png_chunk(out, "IHDR", 13, header);
  put_png_chunk(out, "IDAT", static_cast<std::uint32_t>(stream.size()), stream);
  put_png_chunk(out, "IEND", 0, {});
  return out;
}

// A 2 x 1 8-bit paletted PNG whose palette has `entries` colours and whose
// pixels name colours 0 and `index`; its data is one stored deflate block.
inline std::vector<std::uint8_t> png_naming_colour(std::uint32_t entries, std::uint8_t index) {
  const std::vector<std::uint8_t> row{0, 0, index};  // no filter, then the two pixels
  std::vector<std::uint8_t> stream{0x78, 0x01, 0x01, 3, 0, 0xFC, 0xFF};
  stream.insert(stream.end(), row.begin(), row.end());
  stream.insert(stream.end(), 4, 0);  // the checksum, which the decoder does not check
  std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put_be(header, 2);
  put_be(header, 1);
  header.insert(header.end(), {8, 3, 0, 0, 0});
  put_png_chunk(out, "IHDR", 13, header);
  std::vector<std::uint8_t> palette;
  for (std::uint32_t colour = 0; colour < entries; ++colour)
    palette.insert(palette.end(), {0x40, 0x50, static_cast<std::uint8_t>(0x60 + colour)});
  put_png_chunk(out, "PLTE", static_cast<std::uint32_t>(palette.size()), palette);
  put_png_chunk(out, "IDAT", static_cast<std::uint32_t>(stream.size()), stream);
  put_png_chunk(out, "IEND", 0, {});
  return out;
}

// A baseline 8 x 8 grey JPEG header whose Huffman table lists `codes` codes
// (a table holds at most 256), without scan data.
inline std::vector<std::uint8_t> jpeg_with_huffman_codes(std::uint32_t codes) {
  std::vector<std::uint8_t> out{0xFF, 0xD8, 0xFF, 0xC4};
  const std::uint32_t length = 2 + 17 + codes;
  out.insert(out.end(), {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0x00});
  std::vector<std::uint8_t> counts(16, 0);
  for (std::uint32_t left = codes, at = 15; left > 0; --at) {
    counts[at] = static_cast<std::uint8_t>(left > 255 ? 255 : left);
    left -= counts[at];
  }
  out.insert(out.end(), counts.begin(), counts.end());
  for (std::uint32_t code = 0; code < codes; ++code) out.push_back(static_cast<std::uint8_t>(code));
  out.insert(out.end(), {0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0});
  return out;
}

inline std::vector<std::uint8_t> bytes_of_text(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace corvan::test
