#include "foundation/image_files.hpp"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "foundation/file_io.hpp"
#include "foundation/log.hpp"

namespace corvan::utils {

namespace {

struct PixelsDeleter {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};
using DecodedPixels = std::unique_ptr<stbi_uc, PixelsDeleter>;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr int kRgbaComponents = 4;

[[noreturn]] void refuse_undecodable() { throw std::invalid_argument("Cannot Decode Image"); }

// Both sides within what a texture can take; zero sides are refused too, as
// they leave no pixel to copy (and the decoders may hand back no memory).
void check_size(const ImgSize& size) {
  if (size.width == 0 || size.height == 0 || size.width > kMaxImageSide || size.height > kMaxImageSide)
    throw std::invalid_argument("Image Size Not Supported");
}

std::uint32_t big_endian_32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

// stb_image reserves the declared length of a PNG data chunk before it reads
// the chunk, so a small file can make it allocate gigabytes. A chunk that
// claims more bytes than the file still holds cannot be read anyway.
bool png_chunks_fit(std::span<const std::uint8_t> encoded) {
  static constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (encoded.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), encoded.begin()))
    return true;
  std::size_t offset = kSignature.size();
  while (encoded.size() - offset >= 8) {
    const std::uint64_t length = big_endian_32(encoded.data() + offset);
    const bool last = std::memcmp(encoded.data() + offset + 4, "IEND", 4) == 0;
    if (length > encoded.size() - offset - 8) return false;
    // The checksum after the data may be cut off at the end; the decoder
    // reports that itself.
    offset += 8 + static_cast<std::size_t>(length);
    if (last || encoded.size() - offset < 4) return true;
    offset += 4;
  }
  return true;
}

// Two faults of the packaged stb_image in binary PNM files: it reads the
// header's numbers into an int without a bound (undefined behaviour past
// INT_MAX; no side or sample maximum it takes is that large), and it turns
// 16-bit samples (a maximum above 255) into RGBA reading past the end of its
// own buffer. Both kinds of file are refused here.
bool pnm_header_safe(std::span<const std::uint8_t> encoded) {
  if (encoded.size() < 2 || encoded[0] != 'P' || (encoded[1] != '5' && encoded[1] != '6')) return true;
  const auto is_space = [](std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  std::size_t at = 2;
  for (int number = 0; number < 3; ++number) {  // width, height, largest sample
    for (;;) {                                  // blanks, then comment lines
      while (at < encoded.size() && is_space(encoded[at])) ++at;
      if (at >= encoded.size() || encoded[at] != '#') break;
      while (at < encoded.size() && encoded[at] != '\n' && encoded[at] != '\r') ++at;
    }
    std::int64_t value = 0;
    for (; at < encoded.size() && encoded[at] >= '0' && encoded[at] <= '9'; ++at) {
      value = value * 10 + (encoded[at] - '0');
      if (value > INT_MAX / 10) return false;
    }
    if (number == 2 && value > 255) return false;
  }
  return true;
}

ImgSize declared_size(std::span<const std::uint8_t> encoded) {
  if (encoded.empty() || encoded.size() > static_cast<std::size_t>(INT_MAX) || !png_chunks_fit(encoded) ||
      !pnm_header_safe(encoded))
    refuse_undecodable();
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(encoded.data(), static_cast<int>(encoded.size()), &width, &height, &channels) ||
      width < 0 || height < 0)
    refuse_undecodable();
  return {static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)};
}

// The whole file: the decoders get its length, which the chunk check needs.
std::vector<std::uint8_t> read_encoded(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) refuse_undecodable();
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 65536> block;
  std::size_t read = 0;
  while ((read = std::fread(block.data(), 1, block.size(), file.get())) > 0) {
    if (bytes.size() + read > static_cast<std::size_t>(INT_MAX)) refuse_undecodable();
    bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(read));
  }
  if (std::ferror(file.get())) refuse_undecodable();
  return bytes;
}

Image<> to_image(DecodedPixels pixels, int width, int height) {
  if (!pixels || width < 0 || height < 0) refuse_undecodable();
  const ImgSize size{static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)};
  check_size(size);
  Image<> image(size, pix::RGBA8);
  const std::uint64_t decoded_step = std::uint64_t{4} * static_cast<std::uint64_t>(width);
  const std::size_t decoded_bytes = static_cast<std::size_t>(decoded_step) * static_cast<std::size_t>(height);
  copy_rows(image.meta.size, decoded_step, std::span<const std::uint8_t>(pixels.get(), decoded_bytes),
            image.meta.row_step, image.data);
  return image;
}

void append_encoded(void* context, void* data, int size) {
  auto* encoded = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  encoded->insert(encoded->end(), bytes, bytes + size);
}

}  // namespace

ImgSize read_image_size(std::span<const std::uint8_t> encoded) { return declared_size(encoded); }

ImgSize read_image_size(const std::string& path) { return declared_size(read_encoded(path)); }

Image<> load_image_from_memory(std::span<const std::uint8_t> encoded) {
  check_size(declared_size(encoded));
  int width = 0, height = 0, channels = 0;
  DecodedPixels pixels(stbi_load_from_memory(encoded.data(), static_cast<int>(encoded.size()), &width, &height,
                                             &channels, kRgbaComponents));
  return to_image(std::move(pixels), width, height);
}

Image<> load_image(const std::string& path) { return load_image_from_memory(read_encoded(path)); }

bool write_png(const std::string& path, const Image<>& image) {
  const ImageMetaData& meta = image.meta;
  const std::uint32_t channels = meta.format.channel_count;
  const bool fits = channels >= 1 && channels <= 4 && meta.size.width <= INT_MAX && meta.size.height <= INT_MAX &&
                    meta.row_step <= INT_MAX && image.data.size() >= meta.size.height * meta.row_step;
  std::vector<std::uint8_t> encoded;
  if (fits && !image.data.empty()) {
    stbi_write_png_to_func(append_encoded, &encoded, static_cast<int>(meta.size.width),
                           static_cast<int>(meta.size.height), static_cast<int>(channels), image.data.data(),
                           static_cast<int>(meta.row_step));
  }
  if (encoded.empty()) {
    k5::log_error("Cannot encode PNG {}", path);
    return false;
  }
  // A failure is logged there.
  return write_file(path, encoded);
}

bool copy_flipped(const Image<>& source, Image<>& destination) {
  if (!(source.meta == destination.meta)) throw std::invalid_argument("Flipped Copy Layout Mismatch");
  const std::uint64_t height = source.meta.size.height;
  const std::uint64_t step = source.meta.row_step;
  if (height == 0 || step == 0 || source.data.size() < height * step || destination.data.size() < height * step)
    throw std::invalid_argument("Flipped Copy Layout Mismatch");
  for (std::uint64_t row = 0; row < height; ++row)
    std::memcpy(destination.data.data() + (height - 1 - row) * step, source.data.data() + row * step, step);
  return true;
}

}  // namespace corvan::utils
