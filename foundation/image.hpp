#pragma once
// The one image value of the system and the vocabulary of its pixel formats.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvan::utils {

struct ImgSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  friend bool operator==(const ImgSize&, const ImgSize&) = default;
};

enum class PixelType : std::uint32_t {
  R = 0,
  RG = 1,
  RGBA = 3,
  BGRA = 5,
  Depth = 6,
  DepthStencil = 8,
  YUV420 = 9,
};

// Types that hold depth (with or without stencil): such textures are made and
// read as depth targets rather than colour.
constexpr bool is_depth_type(PixelType type) { return type == PixelType::Depth || type == PixelType::DepthStencil; }

// A list of at most N values kept in place, followed by its count.
template <class T, std::size_t N>
struct FixedList {
  std::array<T, N> values{};
  std::size_t count = 0;

  constexpr FixedList() = default;
  constexpr FixedList(std::initializer_list<T> init) {
    for (const T& v : init) values[count++] = v;
  }
  constexpr std::size_t size() const { return count; }
  constexpr bool empty() const { return count == 0; }
  constexpr const T& operator[](std::size_t i) const { return values[i]; }
  constexpr T& operator[](std::size_t i) { return values[i]; }
  constexpr const T* begin() const { return values.data(); }
  constexpr const T* end() const { return values.data() + count; }
  constexpr void push_back(const T& v) { values[count++] = v; }
};

struct PlaneDesc {
  std::uint32_t x_num = 1;
  std::uint32_t x_den = 1;
  std::uint32_t y_num = 1;
  std::uint32_t y_den = 1;
  std::uint32_t align_bits = 8;
  std::uint32_t channel_count = 0;
};
// Ordering over the sampling and alignment; the channel count takes no part.
bool operator<(const PlaneDesc& a, const PlaneDesc& b);
bool operator==(const PlaneDesc& a, const PlaneDesc& b);

struct PixelFormat {
  PixelType type = PixelType::R;
  std::uint32_t bytes_per_block = 0;
  std::uint32_t channel_count = 0;
  std::uint32_t pixels_per_block = 1;
  bool is_float = false;
  FixedList<std::uint8_t, 8> channel_bits;
  bool planar = false;
  FixedList<PlaneDesc, 5> planes;
};
bool operator==(const PixelFormat& a, const PixelFormat& b);

using PlaneSteps = FixedList<std::uint64_t, 5>;

class ImageMetaData {
 public:
  ImageMetaData() = default;
  // An empty step list computes the minimal steps; a given one is checked.
  // Throws std::invalid_argument for steps that do not fit the format.
  ImageMetaData(const ImgSize& size, const PixelFormat& format, const PlaneSteps& steps = {});

  ImgSize size;
  PixelFormat format;
  PlaneSteps steps;
  std::uint64_t row_step = 0;

  // Bytes of all planes back to back.
  std::uint64_t buffer_length() const;
  // Rows of plane `plane` for this image's height.
  std::uint64_t plane_rows(std::size_t plane) const;
};
bool operator==(const ImageMetaData& a, const ImageMetaData& b);

PlaneSteps compute_plane_steps(const PlaneSteps& given, const PixelFormat& format, const ImgSize& size);

// Copies size.height rows between buffers laid out with different row steps.
void copy_rows(const ImgSize& size, std::uint64_t src_step, std::span<const std::uint8_t> src,
               std::uint64_t dst_step, std::span<std::uint8_t> dst);

template <class Buffer = std::vector<std::uint8_t>>
class Image {
 public:
  Image() = default;
  Image(const ImgSize& size, const PixelFormat& format) : meta(size, format) {
    data.resize(static_cast<std::size_t>(meta.buffer_length()));
  }
  Image(Buffer buffer, const ImageMetaData& meta_data) : data(std::move(buffer)), meta(meta_data) {}

  Buffer data;
  ImageMetaData meta;
};

namespace pix {
namespace detail {
constexpr PixelFormat packed(PixelType type, std::uint32_t bytes, std::uint32_t channels, bool is_float,
                             FixedList<std::uint8_t, 8> bits) {
  PixelFormat f;
  f.type = type;
  f.bytes_per_block = bytes;
  f.channel_count = channels;
  f.pixels_per_block = 1;
  f.is_float = is_float;
  f.channel_bits = bits;
  f.planar = false;
  f.planes = {PlaneDesc{1, 1, 1, 1, 8, channels}};
  return f;
}
constexpr PixelFormat yuv420p() {
  PixelFormat f;
  f.type = PixelType::YUV420;
  f.bytes_per_block = 6;
  f.channel_count = 3;
  f.pixels_per_block = 4;
  f.is_float = false;
  f.channel_bits = {8, 8, 8};
  f.planar = true;
  f.planes = {PlaneDesc{1, 1, 1, 1, 8, 1}, PlaneDesc{1, 2, 1, 2, 8, 1}, PlaneDesc{1, 2, 1, 2, 8, 1}};
  return f;
}
}  // namespace detail

inline constexpr PixelFormat RGBA8 = detail::packed(PixelType::RGBA, 4, 4, false, {8, 8, 8, 8});
inline constexpr PixelFormat BGRA8 = detail::packed(PixelType::BGRA, 4, 4, false, {8, 8, 8, 8});
inline constexpr PixelFormat RGBA16 = detail::packed(PixelType::RGBA, 8, 4, false, {16, 16, 16, 16});
inline constexpr PixelFormat BGRA16 = detail::packed(PixelType::BGRA, 8, 4, false, {16, 16, 16, 16});
inline constexpr PixelFormat RGBA32F = detail::packed(PixelType::RGBA, 16, 4, true, {32, 32, 32, 32});
inline constexpr PixelFormat BGRA32F = detail::packed(PixelType::BGRA, 16, 4, true, {32, 32, 32, 32});
inline constexpr PixelFormat R8 = detail::packed(PixelType::R, 1, 1, false, {8});
inline constexpr PixelFormat R16 = detail::packed(PixelType::R, 2, 1, false, {16});
inline constexpr PixelFormat R32F = detail::packed(PixelType::R, 4, 1, true, {32});
inline constexpr PixelFormat RG8 = detail::packed(PixelType::RG, 2, 2, false, {8, 8});
inline constexpr PixelFormat RG16 = detail::packed(PixelType::RG, 4, 2, false, {16, 16});
inline constexpr PixelFormat RG32F = detail::packed(PixelType::RG, 8, 2, true, {32, 32});
inline constexpr PixelFormat Depth8 = detail::packed(PixelType::Depth, 1, 1, false, {8});
inline constexpr PixelFormat Depth16 = detail::packed(PixelType::Depth, 2, 1, false, {16});
inline constexpr PixelFormat Depth32F = detail::packed(PixelType::Depth, 4, 1, true, {32});
inline constexpr PixelFormat Depth16Stencil8 = detail::packed(PixelType::DepthStencil, 3, 2, false, {16, 8});
inline constexpr PixelFormat Depth24Stencil8 = detail::packed(PixelType::DepthStencil, 4, 2, false, {24, 8});
inline constexpr PixelFormat Depth32FStencil8 = detail::packed(PixelType::DepthStencil, 8, 2, true, {32, 8});
inline constexpr PixelFormat YUV420P = detail::yuv420p();
}  // namespace pix

}  // namespace corvan::utils
