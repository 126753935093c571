#include "foundation/image_files.hpp"

#include <stb_image_write.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/file_io.hpp"
#include "foundation/heap_block.hpp"
#include "foundation/image_data_check.hpp"
#include "foundation/image_decoder.hpp"
#include "foundation/log.hpp"

namespace corvan::utils {

namespace {

thread_local DecodeCharge* innermost_charge = nullptr;

constexpr int kRgbaComponents = 4;

[[noreturn]] void refuse_undecodable() { throw std::invalid_argument("Cannot Decode Image"); }

// A failure the decoder reports, with its own reason where it gives one; a
// lack of memory is told as such, as everywhere else. The decoder does not
// always say it ran out (its first block of inflated data fails without a
// word, leaving an older reason), so a failure when the memory its work
// takes, `needed`, cannot be had now is told as a lack of memory too.
[[noreturn]] void refuse_decoder_failure(std::uint64_t needed) {
  if (DecodeCharge* const charge = DecodeCharge::current()) charge->throw_refusal();
  const char* reason = image_decoder::failure_reason();
  const auto available = [needed] {
    void* block = needed <= SIZE_MAX ? std::malloc(static_cast<std::size_t>(needed)) : nullptr;
    std::free(block);
    return block != nullptr;
  };
  if ((reason && std::strcmp(reason, "outofmem") == 0) || !available()) throw std::bad_alloc();
  if (!reason || !*reason) refuse_undecodable();
  throw std::invalid_argument(std::string("Cannot Decode Image: ") + reason);
}

// Both sides within what a texture can take; zero sides are refused too, as
// they leave no pixel to copy (and the decoders may hand back no memory).
void check_size(const ImgSize& size) {
  if (size.width == 0 || size.height == 0 || size.width > kMaxImageSide || size.height > kMaxImageSide)
    throw std::invalid_argument("Image Size Not Supported");
}

ImgSize declared_size(std::span<const std::uint8_t> encoded) {
  if (encoded.empty() || encoded.size() > static_cast<std::size_t>(INT_MAX) || !header_safe_to_read(encoded))
    refuse_undecodable();
  int width = 0, height = 0, channels = 0;
  if (!image_decoder::info(encoded, &width, &height, &channels)) {
    // Its charge may have refused the decoder the memory to look.
    if (DecodeCharge* const charge = DecodeCharge::current()) charge->throw_refusal();
    refuse_undecodable();
  }
  if (width < 0) refuse_undecodable();
  // A BMP stores its rows top first under a negative height, which the
  // decoder reads at its magnitude. Of the formats the decoder reads, only
  // BMP's files begin "BM", so a size read from bytes that do is a BMP's.
  const bool bmp = encoded.size() >= 2 && encoded[0] == 'B' && encoded[1] == 'M';
  if (height < 0 && !bmp) refuse_undecodable();
  const std::int64_t rows = height;
  return {static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(rows < 0 ? -rows : rows)};
}

// The declared size, once the size is one a texture can take and the bytes
// are known to hold the picture: checked before the decoder reserves memory
// for the size or reads a pixel.
ImgSize decodable_size(std::span<const std::uint8_t> encoded) {
  const ImgSize size = declared_size(encoded);
  check_size(size);
  const ImageDataCheck data = check_image_data(encoded);
  if (data.data == ImageData::unreadable) refuse_undecodable();
  if (data.data == ImageData::incomplete) throw std::invalid_argument("Image Size Not Supported");
  // Read as some other format than the one whose header gave the size.
  if (!(data.size == size)) refuse_undecodable();
  return size;
}

// The decoder's rows, `bytes_per_pixel` x width bytes each, copied into an
// image of the size that was checked.
Image<> to_image(const void* pixels, int width, int height, const ImgSize& size, const PixelFormat& format,
                 std::uint64_t bytes_per_pixel) {
  // The decoder's work is at most twice the image it gives.
  if (!pixels) refuse_decoder_failure(2 * size.width * size.height * bytes_per_pixel);
  const bool as_checked = width >= 0 && height >= 0 && static_cast<std::uint64_t>(width) == size.width &&
                          static_cast<std::uint64_t>(height) == size.height;
  if (!as_checked) refuse_undecodable();
  if (DecodeCharge* const charge = DecodeCharge::current()) charge->take(image_bytes(size, bytes_per_pixel));
  Image<> image(size, format);
  const std::uint64_t decoded_step = bytes_per_pixel * size.width;
  copy_rows(size, decoded_step,
            std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(pixels),
                                          static_cast<std::size_t>(decoded_step * size.height)),
            image.meta.row_step, image.data);
  return image;
}

void append_encoded(void* context, void* data, int size) {
  auto* encoded = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  encoded->insert(encoded->end(), bytes, bytes + size);
}

}  // namespace

namespace {
std::atomic<std::uint64_t> image_file_limit{kMaxImageFileBytes};
}  // namespace

std::uint64_t max_image_file_bytes() { return image_file_limit.load(std::memory_order_relaxed); }

void set_max_image_file_bytes(std::uint64_t bytes) {
  image_file_limit.store(bytes == 0 || bytes > kMaxImageFileBytes ? kMaxImageFileBytes : bytes,
                         std::memory_order_relaxed);
}

std::string image_file_too_large(const std::filesystem::path& path, std::uint64_t size) {
  return too_large_for_reader(path, size, max_image_file_bytes(), "an image file");
}

std::vector<std::uint8_t> read_image_file(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (const auto failure = read_regular_file(path, bytes, max_image_file_bytes()))
    throw std::invalid_argument(failure->message);
  return bytes;
}

std::vector<std::uint8_t> read_image_file(const std::string& path, const std::function<void(std::uint64_t)>& on_size) {
  std::vector<std::uint8_t> bytes;
  const auto failure =
      read_regular_file(path, bytes, max_image_file_bytes(), [&](std::uint64_t size) -> std::optional<ReadFailure> {
        on_size(size);
        return std::nullopt;
      });
  if (failure) throw std::invalid_argument(failure->message);
  return bytes;
}

ImgSize read_image_size(std::span<const std::uint8_t> encoded) { return declared_size(encoded); }

DecodeCharge::DecodeCharge(Tell take, Tell give)
    : take_(std::move(take)), give_(std::move(give)), outer_(innermost_charge) {
  innermost_charge = this;
}

DecodeCharge::~DecodeCharge() { innermost_charge = outer_; }

DecodeCharge* DecodeCharge::current() { return innermost_charge; }

bool DecodeCharge::try_take(std::uint64_t bytes) noexcept {
  try {
    take_(bytes);
    return true;
  } catch (...) {
    refusal_ = std::current_exception();
    return false;
  }
}

void DecodeCharge::throw_refusal() {
  if (refusal_) std::rethrow_exception(std::exchange(refusal_, nullptr));
}

std::uint64_t image_bytes(const ImgSize& size, std::uint64_t bytes_per_pixel) {
  return heap_block_bytes(size.width * size.height * bytes_per_pixel);
}

std::vector<std::uint64_t> png_data_chunks(std::span<const std::uint8_t> encoded) {
  std::vector<std::uint64_t> lengths;
  for_each_png_data(encoded, [&](std::span<const std::uint8_t> data) { lengths.push_back(data.size()); });
  return lengths;
}

DecodeCost written_png_decode_cost(const ImgSize& size, std::uint64_t bytes_per_pixel,
                                   std::span<const std::uint64_t> data_chunks) {
  // The decoder's blocks in the order it takes and lets go of them; its own
  // carry a header (image_decoder), the image given does not.
  std::uint64_t held = 0;
  DecodeCost cost;
  const auto take = [&](std::uint64_t bytes) { cost.peak = std::max(cost.peak, held += bytes); };
  const auto give = [&](std::uint64_t bytes) { held -= bytes; };
  const auto decoder_block = image_decoder::block_bytes;
  // Finding the format out takes a block of the JPEG reader's for a moment.
  take(image_decoder::format_probe_bytes());
  give(image_decoder::format_probe_bytes());
  // Data in several chunks is joined for the check that it inflates whole.
  std::uint64_t compressed = 0;
  for (const std::uint64_t length : data_chunks) compressed += length;
  if (data_chunks.size() > 1) {
    take(heap_block_bytes(compressed));
    give(heap_block_bytes(compressed));
  }
  // The chunks gathered into a block that doubles from the first chunk's
  // size (at least 4 KiB) as it fills.
  std::uint64_t limit = 0;
  std::uint64_t gathered = 0;
  for (const std::uint64_t length : data_chunks) {
    if (gathered + length > limit) {
      const std::uint64_t old = limit;
      if (limit == 0) limit = std::max<std::uint64_t>(length, 4096);
      while (gathered + length > limit) limit *= 2;
      take(decoder_block(limit));
      if (old != 0) give(decoder_block(old));
    }
    gathered += length;
  }
  if (data_chunks.empty()) take(decoder_block(limit = 4096));
  // Inflated into the filtered rows, each a filter byte and its samples.
  const std::uint64_t samples = bytes_per_pixel == 2 ? 2 : 4;
  const std::uint64_t rows = size.width * size.height * samples + size.height;
  take(decoder_block(rows));
  give(decoder_block(limit));
  const std::uint64_t pixels = size.width * size.height * samples;
  take(decoder_block(pixels));
  give(decoder_block(rows));
  cost.image = image_bytes(size, bytes_per_pixel);
  take(cost.image);
  give(decoder_block(pixels));
  return cost;
}

ImgSize read_image_size(const std::string& path) { return declared_size(read_image_file(path)); }

Image<> load_image_from_memory(std::span<const std::uint8_t> encoded) {
  const ImgSize size = decodable_size(encoded);
  int width = 0, height = 0, channels = 0;
  const auto pixels = image_decoder::load_8(encoded, &width, &height, &channels, kRgbaComponents);
  return to_image(pixels.get(), width, height, size, pix::RGBA8, kRgbaComponents);
}

Image<> load_depth16_from_memory(std::span<const std::uint8_t> encoded) {
  const ImgSize size = decodable_size(encoded);
  int width = 0, height = 0, channels = 0;
  const auto samples = image_decoder::load_16(encoded, &width, &height, &channels, 1);
  return to_image(samples.get(), width, height, size, pix::Depth16, sizeof(std::uint16_t));
}

Image<> load_image(const std::string& path) { return load_image_from_memory(read_image_file(path)); }

std::vector<std::uint8_t> encode_png(const Image<>& image) {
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
  return encoded;
}

bool write_png(const std::string& path, const Image<>& image) {
  const std::vector<std::uint8_t> encoded = encode_png(image);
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
