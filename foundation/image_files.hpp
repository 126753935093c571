#pragma once
// Decoding image files into RGBA8 images and writing images as PNG.

#include <cstdint>
#include <exception>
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

// The memory image decoding takes on one thread, while one of these is open
// there (the innermost one): every block the decoder takes, and the image a
// decode gives with the work the checks before it do, is told to `take`
// before it is taken and to `give` once it is let go, in the bytes the heap
// gives it (heap_block_bytes). So what decoding takes is measured block by
// block as it goes, whatever the format. `take` refuses a block by throwing:
// the decode then fails with what it threw, having taken nothing more. The
// image a decode gives stays taken; whoever lets it go gives back
// image_bytes() of it.
class DecodeCharge {
 public:
  using Tell = std::function<void(std::uint64_t)>;
  DecodeCharge(Tell take, Tell give);
  ~DecodeCharge();
  DecodeCharge(const DecodeCharge&) = delete;
  DecodeCharge& operator=(const DecodeCharge&) = delete;

  static DecodeCharge* current();

  void take(std::uint64_t bytes) { take_(bytes); }
  void give(std::uint64_t bytes) { give_(bytes); }
  // For the decoder, which cannot pass an exception through: false when
  // `take` refused, the refusal kept for throw_refusal.
  bool try_take(std::uint64_t bytes) noexcept;
  // Throws what `take` refused with inside the decoder, if it did.
  void throw_refusal();

 private:
  Tell take_;
  Tell give_;
  std::exception_ptr refusal_;
  DecodeCharge* outer_;
};

// What the image a decode gives takes from the heap.
std::uint64_t image_bytes(const ImgSize& size, std::uint64_t bytes_per_pixel);

// What decoding a PNG file of the program's own writing takes beside the
// file, block by block as the decoder takes them, into an image of
// `bytes_per_pixel` (4 for load_image_from_memory, 2 for
// load_depth16_from_memory): 8-bit RGBA or 16-bit grey, not interlaced,
// its data in the chunks of `data_chunks` bytes each. A save works out from
// it what reading its images back takes; with no chunk, the least that any
// file of that picture takes.
struct DecodeCost {
  std::uint64_t peak = 0;   // the most held at once
  std::uint64_t image = 0;  // held after: the image given
};
DecodeCost written_png_decode_cost(const ImgSize& size, std::uint64_t bytes_per_pixel,
                                   std::span<const std::uint64_t> data_chunks);
// The lengths of a PNG file's data chunks, in order.
std::vector<std::uint64_t> png_data_chunks(std::span<const std::uint8_t> encoded);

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
