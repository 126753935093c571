#include "foundation/image_files.hpp"

#include <stb_image.h>
#include <stb_image_write.h>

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

Image<> to_image(DecodedPixels pixels, int width, int height) {
  if (!pixels) throw std::invalid_argument("Cannot Decode Image");
  Image<> image({static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)}, pix::RGBA8);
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

Image<> load_image_from_memory(std::span<const std::uint8_t> encoded) {
  if (encoded.size() > static_cast<std::size_t>(INT_MAX)) throw std::invalid_argument("Cannot Decode Image");
  int width = 0, height = 0, channels = 0;
  DecodedPixels pixels(stbi_load_from_memory(encoded.data(), static_cast<int>(encoded.size()), &width, &height,
                                             &channels, kRgbaComponents));
  return to_image(std::move(pixels), width, height);
}

Image<> load_image(const std::string& path) {
  int width = 0, height = 0, channels = 0;
  DecodedPixels pixels;
  {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) throw std::invalid_argument("Cannot Decode Image");
    pixels.reset(stbi_load_from_file(file.get(), &width, &height, &channels, kRgbaComponents));
  }
  return to_image(std::move(pixels), width, height);
}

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
  if (source.data.size() < height * step || destination.data.size() < height * step)
    throw std::invalid_argument("Flipped Copy Layout Mismatch");
  for (std::uint64_t row = 0; row < height; ++row)
    std::memcpy(destination.data.data() + (height - 1 - row) * step, source.data.data() + row * step, step);
  return true;
}

}  // namespace corvan::utils
