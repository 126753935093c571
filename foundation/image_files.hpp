#pragma once
// Decoding image files into RGBA8 images and writing images as PNG.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "foundation/image.hpp"

namespace corvan::utils {

// The largest width or height the decoders accept: the largest side of a
// texture. Anything larger could never be used, and decoding it first would
// take gigabytes on the word of a few header bytes.
inline constexpr std::uint64_t kMaxImageSide = 16384;

// The largest image file the decoders take (they count bytes in an int).
inline constexpr std::uint64_t kMaxImageFileBytes = 2147483647;
// The limit in force: kMaxImageFileBytes, or what a test set (0 restores it).
std::uint64_t max_image_file_bytes();
void set_max_image_file_bytes(std::uint64_t bytes);
// The refusal of an image file of `size` bytes meant for `path` that its
// reader would refuse (too_large_for_reader); empty when it takes it. A save
// checks every image before it is put in place.
std::string image_file_too_large(const std::filesystem::path& path, std::uint64_t size);

// The whole image file, for the decoders: read as read_regular_file reads
// it, refused with std::invalid_argument and its message (which names the
// file) when it is not a regular file or holds more than
// max_image_file_bytes(), before that much is read.
std::vector<std::uint8_t> read_image_file(const std::string& path);
// The same, with `on_size` told the file's size before any byte of it is
// read: what it throws stops the read.
std::vector<std::uint8_t> read_image_file(const std::string& path, const std::function<void(std::uint64_t)>& on_size);

// The size the file's header declares, read without decoding any pixel, so
// callers can refuse an image before its pixels take any memory. Throws
// std::invalid_argument "Cannot Decode Image" when the file holds no header
// the decoders read, or is a PNG whose chunks claim more bytes than it holds
// (the decoder would allocate them before reading); a file that cannot be
// read (read_regular_file: missing, a fifo or a device, more than 2 GiB) is
// refused with the reader's message, which names it.
ImgSize read_image_size(std::span<const std::uint8_t> encoded);
ImgSize read_image_size(const std::string& path);

// What decoding the image takes beside its file, read from its header as
// read_image_size reads it: the image it gives, at `bytes_per_pixel` (4 for
// load_image_from_memory, 2 for load_depth16_from_memory), and the
// decoder's own work, which it lets go of before it returns. The decoders
// hold the pixels as the file has them, twice over (as inflated and as
// filtered), three times for an interlaced PNG, whose passes they hold
// apart; a sample of 16 bits takes two bytes, one of a Radiance image four.
// Measured against the heap for every format they read, it is never less.
struct DecodeMemory {
  ImgSize size;
  std::uint64_t image = 0;
  std::uint64_t work = 0;
};
DecodeMemory decode_memory(std::span<const std::uint8_t> encoded, std::uint64_t bytes_per_pixel);

// Decode PNG, JPEG, BMP, GIF, PSD, HDR, PNM, PIC or TGA into pix::RGBA8, rows
// top first. Before anything is decoded the header's size is read
// (read_image_size) and the layout of the data is followed to its end: an
// image with a zero side or a side beyond kMaxImageSide, or whose bytes are
// fewer than its format needs for that size (a file cut off among them), is
// refused with std::invalid_argument "Image Size Not Supported". "Cannot
// Decode Image" when the bytes cannot be decoded, followed by the decoder's
// reason when the decoder gives one; a file that cannot be read as above.
Image<> load_image_from_memory(std::span<const std::uint8_t> encoded);
Image<> load_image(const std::string& path);

// The same, into one 16-bit channel (pix::Depth16): 16-bit grey samples keep
// their values, anything else is made grey and widened to 16 bits.
Image<> load_depth16_from_memory(std::span<const std::uint8_t> encoded);

// The first plane as the bytes of an 8-bit PNG with the format's channel
// count (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA). Empty, with nothing
// logged, when the image cannot be encoded (no pixel, a layout the encoder
// cannot take or data short of it).
std::vector<std::uint8_t> encode_png(const Image<>& image);

// Writes what encode_png gives to the file. Returns false, after logging the
// failure at error level, when nothing or not everything was written.
bool write_png(const std::string& path, const Image<>& image);

// Copies the source's rows into the destination in reverse order (first
// plane only). Both must have the same size, format and steps, and hold at
// least one pixel; otherwise std::invalid_argument "Flipped Copy Layout
// Mismatch" and nothing is copied.
bool copy_flipped(const Image<>& source, Image<>& destination);

}  // namespace corvan::utils
