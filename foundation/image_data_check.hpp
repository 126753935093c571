#pragma once
// Whether an encoded image holds the pixels its header declares, worked out
// from the header and the layout of the data the way the packaged decoder
// reads them, without decoding a pixel. For most formats that decoder reads
// zeros where a file ends early (or leaves the rest of its buffer unwritten)
// and reports success; and it reserves the memory of the declared size before
// it reads the first pixel. Checked first, a few bytes cannot make gigabytes
// nor a cut-off file a picture with black rows.

#include <cstdint>
#include <functional>
#include <span>

#include "foundation/image.hpp"

namespace corvan::utils {

enum class ImageData {
  // Everything the decoder reads is in the bytes (for PNG: at least as many
  // compressed bytes as the size can come from; the decoder itself reports a
  // data stream that ends early).
  complete,
  // Cut off, or fewer bytes than the format needs for the declared size.
  incomplete,
  // No layout the decoder reads, or one it would refuse or never finish.
  unreadable,
};

struct ImageDataCheck {
  ImageData data = ImageData::unreadable;
  // The size as the decoder will report it; set whenever the header was read.
  ImgSize size;
};

ImageDataCheck check_image_data(std::span<const std::uint8_t> encoded);

// False for bytes whose header the decoder must not even be asked about: a
// PNG whose chunks claim more bytes than the file holds (the decoder reserves
// a data chunk's declared length before reading it), a JPEG with a Huffman
// table of more than 256 codes before its frame header (the decoder writes
// past the end of its table), and a binary PNM with a number beyond the
// decoder's int or 16-bit samples (which it turns into RGBA reading past the
// end of its own buffer).
bool header_safe_to_read(std::span<const std::uint8_t> encoded);

// Visits the data of each of a PNG file's data chunks, in order, as the
// decoder gathers them (chunks after the end chunk are not read).
void for_each_png_data(std::span<const std::uint8_t> encoded,
                       const std::function<void(std::span<const std::uint8_t>)>& visit);

}  // namespace corvan::utils
