#pragma once
// Decoding image files into RGBA8 images and writing images as PNG.

#include <cstdint>
#include <span>
#include <string>

#include "foundation/image.hpp"

namespace corvan::utils {

// Decode PNG, JPEG, BMP, GIF, PSD, HDR, PNM, PIC or TGA into pix::RGBA8, rows
// top first. Throw std::invalid_argument "Cannot Decode Image" when the file
// cannot be opened or the bytes cannot be decoded.
Image<> load_image_from_memory(std::span<const std::uint8_t> encoded);
Image<> load_image(const std::string& path);

// Writes the first plane as an 8-bit PNG with the format's channel count
// (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA). Returns false, after logging the
// failure at error level, when nothing or not everything was written.
bool write_png(const std::string& path, const Image<>& image);

// Copies the source's rows into the destination in reverse order (first
// plane only). Both must have the same size, format and steps; otherwise
// std::invalid_argument "Flipped Copy Layout Mismatch" and nothing is copied.
bool copy_flipped(const Image<>& source, Image<>& destination);

}  // namespace corvan::utils
