#pragma once
// Small image files of every format the image decoders read, made here from
// a known pattern: with the image writer library where it writes the format,
// by hand otherwise. Each maker writes width x height pixels of pattern();
// formats() lists them with where each puts the picture's size.

#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvan::test::encoded {

// The colour of pixel (x, y): red, green, blue and alpha.
inline std::array<std::uint8_t, 4> pattern(std::uint32_t x, std::uint32_t y) {
  return {static_cast<std::uint8_t>(x * 5 + y * 3), static_cast<std::uint8_t>(x * 11 + y * 7 + 40),
          static_cast<std::uint8_t>((x ^ y) * 9), 255};
}

inline std::vector<std::uint8_t> pattern_rgba(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto colour = pattern(x, y);
      pixels.insert(pixels.end(), colour.begin(), colour.end());
    }
  return pixels;
}

inline void put_le16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
inline void put_be16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}
inline void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put_be16(out, value >> 16);
  put_be16(out, value & 0xFFFF);
}

inline void append_written(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

inline std::vector<std::uint8_t> png(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out;
  const auto pixels = pattern_rgba(width, height);
  stbi_write_png_to_func(append_written, &out, static_cast<int>(width), static_cast<int>(height), 4, pixels.data(),
                         static_cast<int>(width * 4));
  return out;
}

// 24-bit, so rows are padded to four bytes when 3 x width is not.
inline std::vector<std::uint8_t> bmp(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgb;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto colour = pattern(x, y);
      rgb.insert(rgb.end(), colour.begin(), colour.begin() + 3);
    }
  std::vector<std::uint8_t> out;
  stbi_write_bmp_to_func(append_written, &out, static_cast<int>(width), static_cast<int>(height), 3, rgb.data());
  return out;
}

inline std::vector<std::uint8_t> jpeg(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out;
  const auto pixels = pattern_rgba(width, height);
  stbi_write_jpg_to_func(append_written, &out, static_cast<int>(width), static_cast<int>(height), 4, pixels.data(), 90);
  return out;
}

// Run-length coded rows when width is 8 or more, flat pixels otherwise.
inline std::vector<std::uint8_t> hdr(std::uint32_t width, std::uint32_t height) {
  std::vector<float> rgb;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto colour = pattern(x, y);
      for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<float>(colour[c]) / 255.0f);
    }
  std::vector<std::uint8_t> out;
  stbi_write_hdr_to_func(append_written, &out, static_cast<int>(width), static_cast<int>(height), 3, rgb.data());
  return out;
}

// Binary RGB.
inline std::vector<std::uint8_t> pnm(std::uint32_t width, std::uint32_t height) {
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<std::uint8_t> out(header.begin(), header.end());
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto colour = pattern(x, y);
      out.insert(out.end(), colour.begin(), colour.begin() + 3);
    }
  return out;
}

// 32-bit BGRA, rows top first; run-length coded with one repeated packet for
// each row's first pixels and literal packets for the rest.
inline std::vector<std::uint8_t> tga(std::uint32_t width, std::uint32_t height, bool run_length) {
  std::vector<std::uint8_t> out{0, 0, static_cast<std::uint8_t>(run_length ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put_le16(out, width);
  put_le16(out, height);
  out.push_back(32);
  out.push_back(0x28);
  const auto put_pixel = [&](std::uint32_t x, std::uint32_t y) {
    const auto colour = pattern(x, y);
    out.insert(out.end(), {colour[2], colour[1], colour[0], colour[3]});
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    if (!run_length) {
      for (std::uint32_t x = 0; x < width; ++x) put_pixel(x, y);
      continue;
    }
    // The pattern's first two pixels of a row differ, so a repeated packet
    // covers just the first; literal packets of up to 128 the rest.
    out.push_back(0x80);
    put_pixel(0, y);
    for (std::uint32_t x = 1; x < width;) {
      const std::uint32_t count = std::min<std::uint32_t>(128, width - x);
      out.push_back(static_cast<std::uint8_t>(count - 1));
      for (std::uint32_t i = 0; i < count; ++i) put_pixel(x + i, y);
      x += count;
    }
  }
  return out;
}

// One picture covering the canvas, 256 grey levels, the colour of a pixel
// its pattern's red. The codes are written 9 bits wide without compression:
// a clear code before every 254 pixels keeps the decoder's table from
// growing into 10-bit codes.
inline std::vector<std::uint8_t> gif(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out{'G', 'I', 'F', '8', '9', 'a'};
  const auto put_le16_here = [&](std::uint32_t value) { put_le16(out, value); };
  put_le16_here(width);
  put_le16_here(height);
  out.insert(out.end(), {0xF7, 0, 0});  // global table of 256 entries
  for (int level = 0; level < 256; ++level) out.insert(out.end(), 3, static_cast<std::uint8_t>(level));
  out.push_back(0x2C);
  put_le16_here(0);
  put_le16_here(0);
  put_le16_here(width);
  put_le16_here(height);
  out.push_back(0);
  out.push_back(8);
  std::vector<std::uint8_t> codes;
  std::uint32_t bits = 0;
  int bit_count = 0;
  const auto put_code = [&](std::uint32_t code) {
    bits |= code << bit_count;
    bit_count += 9;
    while (bit_count >= 8) {
      codes.push_back(static_cast<std::uint8_t>(bits));
      bits >>= 8;
      bit_count -= 8;
    }
  };
  std::uint32_t since_clear = 254;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      if (since_clear == 254) {
        put_code(256);
        since_clear = 0;
      }
      put_code(pattern(x, y)[0]);
      ++since_clear;
    }
  put_code(257);
  if (bit_count > 0) codes.push_back(static_cast<std::uint8_t>(bits));
  for (std::size_t at = 0; at < codes.size(); at += 255) {
    const std::size_t count = std::min<std::size_t>(255, codes.size() - at);
    out.push_back(static_cast<std::uint8_t>(count));
    out.insert(out.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
               codes.begin() + static_cast<std::ptrdiff_t>(at + count));
  }
  out.push_back(0);
  out.push_back(0x3B);
  return out;
}

// PackBits: runs of two to 128 equal values as a count byte of 257 - n and
// the value, anything else as literals of up to 128 after a count byte of
// n - 1.
inline void pack_bits(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& values) {
  for (std::size_t at = 0; at < values.size();) {
    std::size_t run = 1;
    while (at + run < values.size() && run < 128 && values[at + run] == values[at]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<std::uint8_t>(257 - run));
      out.push_back(values[at]);
      at += run;
      continue;
    }
    std::size_t literal = 1;
    while (at + literal < values.size() && literal < 128 &&
           !(at + literal + 1 < values.size() && values[at + literal] == values[at + literal + 1]))
      ++literal;
    out.push_back(static_cast<std::uint8_t>(literal - 1));
    out.insert(out.end(), values.begin() + static_cast<std::ptrdiff_t>(at),
               values.begin() + static_cast<std::ptrdiff_t>(at + literal));
    at += literal;
  }
}

// 8-bit RGBA channels, each whole channel after the other; run-length coded
// with the table of every row's packed length first (the alpha rows pack
// into runs, the colour rows mostly into literals).
inline std::vector<std::uint8_t> psd(std::uint32_t width, std::uint32_t height, bool run_length) {
  std::vector<std::uint8_t> out{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  put_be16(out, 4);
  put_be32(out, height);
  put_be32(out, width);
  put_be16(out, 8);
  put_be16(out, 3);
  for (int section = 0; section < 3; ++section) put_be32(out, 0);
  put_be16(out, run_length ? 1 : 0);
  std::vector<std::uint8_t> rows;
  std::vector<std::uint32_t> row_lengths;
  for (int channel = 0; channel < 4; ++channel)
    for (std::uint32_t y = 0; y < height; ++y) {
      std::vector<std::uint8_t> row;
      for (std::uint32_t x = 0; x < width; ++x) row.push_back(pattern(x, y)[channel]);
      const std::size_t start = rows.size();
      if (run_length) {
        pack_bits(rows, row);
      } else {
        rows.insert(rows.end(), row.begin(), row.end());
      }
      row_lengths.push_back(static_cast<std::uint32_t>(rows.size() - start));
    }
  if (run_length) {
    for (const std::uint32_t length : row_lengths) put_be16(out, length);
  }
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

// Softimage PIC: a packet of raw RGB values and one of alpha in mixed runs
// (a literal run of the first pixel, then one repeated run for the rest).
inline std::vector<std::uint8_t> pic(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out{0x53, 0x80, 0xF6, 0x34};
  out.resize(88, 0);
  out.insert(out.end(), {'P', 'I', 'C', 'T'});
  put_be16(out, width);
  put_be16(out, height);
  out.insert(out.end(), {0, 0, 0x80, 0x3F, 0, 0, 0, 0});  // ratio 1.0, fields, padding
  out.insert(out.end(), {1, 8, 0, 0xE0, 0, 8, 2, 0x10});
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto colour = pattern(x, y);
      out.insert(out.end(), colour.begin(), colour.begin() + 3);
    }
    out.push_back(0);  // a literal run of one
    out.push_back(pattern(0, y)[3]);
    if (width > 1) {
      out.push_back(128);  // a repeated run with a 16-bit count
      put_be16(out, width - 1);
      out.push_back(pattern(1, y)[3]);
    }
  }
  return out;
}

inline std::vector<std::uint8_t> tga_raw(std::uint32_t width, std::uint32_t height) {
  return tga(width, height, false);
}
inline std::vector<std::uint8_t> tga_packed(std::uint32_t width, std::uint32_t height) {
  return tga(width, height, true);
}
inline std::vector<std::uint8_t> psd_raw(std::uint32_t width, std::uint32_t height) {
  return psd(width, height, false);
}
inline std::vector<std::uint8_t> psd_packed(std::uint32_t width, std::uint32_t height) {
  return psd(width, height, true);
}

inline void set_le16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  bytes.at(at) = static_cast<std::uint8_t>(value);
  bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}
inline void set_be16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  bytes.at(at) = static_cast<std::uint8_t>(value >> 8);
  bytes.at(at + 1) = static_cast<std::uint8_t>(value);
}
inline void set_le32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  set_le16(bytes, at, value & 0xFFFF);
  set_le16(bytes, at + 2, value >> 16);
}
inline void set_be32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  set_be16(bytes, at, value >> 16);
  set_be16(bytes, at + 2, value & 0xFFFF);
}
// The first `from` becomes `to`; nothing changes when there is none.
inline void replace_first(std::vector<std::uint8_t>& bytes, std::string_view from, std::string_view to) {
  const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  if (at == bytes.end()) return;
  const auto offset = at - bytes.begin();
  bytes.erase(at, at + static_cast<std::ptrdiff_t>(from.size()));
  bytes.insert(bytes.begin() + offset, to.begin(), to.end());
}

// The rows of bmp() stored top first, as a negative height declares.
inline std::vector<std::uint8_t> bmp_top_down(std::uint32_t width, std::uint32_t height) {
  const std::vector<std::uint8_t> bottom_up = bmp(width, height);
  constexpr std::size_t kPixels = 54;
  const std::size_t row = (3 * std::size_t{width} + 3) / 4 * 4;
  std::vector<std::uint8_t> out(bottom_up.begin(), bottom_up.begin() + kPixels);
  for (std::size_t stored = height; stored-- > 0;) {
    const auto first = bottom_up.begin() + static_cast<std::ptrdiff_t>(kPixels + stored * row);
    out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(row));
  }
  set_le32(out, 22, 0u - height);
  return out;
}

struct Format {
  const char* name;
  std::vector<std::uint8_t> (*make)(std::uint32_t width, std::uint32_t height);
  // Makes a 2 x 2 file of `make` declare side x side pixels, its data as it
  // was.
  void (*declare_square)(std::vector<std::uint8_t>& bytes, std::uint32_t side);
};

inline std::vector<Format> formats() {
  using Bytes = std::vector<std::uint8_t>;
  const auto tga_size = [](Bytes& bytes, std::uint32_t side) {
    set_le16(bytes, 12, side);
    set_le16(bytes, 14, side);
  };
  const auto psd_size = [](Bytes& bytes, std::uint32_t side) {
    set_be32(bytes, 14, side);
    set_be32(bytes, 18, side);
  };
  return {
      {"png", png,
       [](Bytes& bytes, std::uint32_t side) {
         set_be32(bytes, 16, side);
         set_be32(bytes, 20, side);
       }},
      {"bmp", bmp,
       [](Bytes& bytes, std::uint32_t side) {
         set_le32(bytes, 18, side);
         set_le32(bytes, 22, side);
       }},
      {"bmp_top_down", bmp_top_down,
       [](Bytes& bytes, std::uint32_t side) {
         set_le32(bytes, 18, side);
         set_le32(bytes, 22, 0u - side);
       }},
      {"tga", tga_raw, tga_size},
      {"tga_run_length", tga_packed, tga_size},
      {"jpeg", jpeg,
       [](Bytes& bytes, std::uint32_t side) {
         const std::array<std::uint8_t, 2> frame{0xFF, 0xC0};
         const auto at = static_cast<std::size_t>(std::search(bytes.begin(), bytes.end(), frame.begin(), frame.end()) -
                                                  bytes.begin());
         set_be16(bytes, at + 5, side);
         set_be16(bytes, at + 7, side);
       }},
      {"pnm", pnm,
       [](Bytes& bytes, std::uint32_t side) {
         replace_first(bytes, "2 2", std::to_string(side) + " " + std::to_string(side));
       }},
      // The canvas, then the picture on it (after the 768-byte colour table
      // and the picture's tag and position).
      {"gif", gif,
       [](Bytes& bytes, std::uint32_t side) {
         for (const std::size_t at : {6u, 8u, 786u, 788u}) set_le16(bytes, at, side);
       }},
      {"psd", psd_raw, psd_size},
      {"psd_run_length", psd_packed, psd_size},
      {"hdr", hdr,
       [](Bytes& bytes, std::uint32_t side) {
         replace_first(bytes, "-Y 2 +X 2", "-Y " + std::to_string(side) + " +X " + std::to_string(side));
       }},
      {"pic", pic,
       [](Bytes& bytes, std::uint32_t side) {
         set_be16(bytes, 92, side);
         set_be16(bytes, 94, side);
       }},
  };
}

}  // namespace corvan::test::encoded
