/*
 * Works out how many bytes each plane's rows take, checks row steps a caller gives against that,
 * and sums rows times steps into a buffer length. minimal_steps feeds compute_plane_steps, which
 * ImageMetaData's constructor runs, so a constructed ImageMetaData always holds checked steps,
 * with row_step taken from the first. copy_rows moves rows between buffers whose steps differ.
 */
#include "foundation/image.hpp"

#include <cstring>
#include <stdexcept>
#include <tuple>

namespace corvan::utils {

namespace {

// Rounds the bits up to a multiple of align_bits, then truncates to bytes: 20 bits at align 8
// become 24, so 3 bytes. With align 0 nothing is rounded, so 20 bits give 2.
std::uint64_t round_up_bits_to_step(std::uint64_t bits, std::uint64_t align_bits) {
  if (align_bits != 0) {
    const std::uint64_t r = bits % align_bits;
    if (r != 0) bits += align_bits - r;
  }
  return bits / 8;
}

// Minimal step of every plane for the given width.
PlaneSteps minimal_steps(const PixelFormat& format, std::uint64_t width) {
  PlaneSteps steps;
  if (!format.planar) {
    // RGBA8 at width 3 gives 4 * 3 * 8 / 1 = 96 bits, a step of 12 bytes; a format with no planes
    // is aligned to 8 bits.
    const std::uint64_t bits = std::uint64_t{format.bytes_per_block} * width * 8 / format.pixels_per_block;
    steps.push_back(round_up_bits_to_step(bits, format.planes.empty() ? 8 : format.planes[0].align_bits));
    return steps;
  }
  std::size_t cursor = 0;
  for (const PlaneDesc& plane : format.planes) {
    std::uint8_t sum = 0;  // held in 8 bits, as the format tables are
    for (std::uint32_t c = 0; c < plane.channel_count && cursor < format.channel_bits.size(); ++c)
      sum = static_cast<std::uint8_t>(sum + format.channel_bits[cursor++]);
    // The cursor hands out channel_bits in order across the planes. For a YUV420P chroma plane of
    // width 5 this is 8 * 1 * 5 / 2 = 20 bits, rounded to 3 bytes.
    const std::uint64_t bits = std::uint64_t{sum} * plane.x_num * width / plane.x_den;
    steps.push_back(round_up_bits_to_step(bits, plane.align_bits));
  }
  return steps;
}

}  // namespace

// Compares the fields in order, first difference deciding; equality is derived from it, so planes
// that differ only in channel_count are equal.
bool operator<(const PlaneDesc& a, const PlaneDesc& b) {
  return std::tie(a.x_num, a.x_den, a.y_num, a.y_den, a.align_bits) <
         std::tie(b.x_num, b.x_den, b.y_num, b.y_den, b.align_bits);
}
bool operator==(const PlaneDesc& a, const PlaneDesc& b) { return !(a < b) && !(b < a); }

bool operator==(const PixelFormat& a, const PixelFormat& b) {
  if (a.bytes_per_block != b.bytes_per_block || a.channel_count != b.channel_count ||
      a.pixels_per_block != b.pixels_per_block || a.is_float != b.is_float || a.type != b.type)
    return false;
  if (a.channel_bits.size() != b.channel_bits.size()) return false;
  for (std::size_t i = 0; i < a.channel_bits.size(); ++i)
    if (a.channel_bits[i] != b.channel_bits[i]) return false;
  if (a.planar != b.planar || a.planes.size() != b.planes.size()) return false;
  for (std::size_t i = 0; i < a.planes.size(); ++i)
    if (!(a.planes[i] == b.planes[i])) return false;
  return true;
}

PlaneSteps compute_plane_steps(const PlaneSteps& given, const PixelFormat& format, const ImgSize& size) {
  const PlaneSteps minimal = minimal_steps(format, size.width);
  if (given.empty()) return minimal;
  if (given.size() != format.planes.size())
    throw std::invalid_argument("Step Array and No of Planes Doesn't match");
  // A packed format has only one minimal step, so only the first given step can be checked.
  const std::size_t checked = format.planar ? minimal.size() : 1;
  for (std::size_t i = 0; i < checked; ++i)
    if (given[i] < minimal[i]) throw std::invalid_argument("Image Width Greater than Row Step");
  return given;
}

ImageMetaData::ImageMetaData(const ImgSize& size_, const PixelFormat& format_, const PlaneSteps& steps_)
    : size(size_), format(format_), steps(compute_plane_steps(steps_, format_, size_)) {
  row_step = steps.empty() ? 0 : steps[0];
}

std::uint64_t ImageMetaData::plane_rows(std::size_t plane) const {
  if (plane >= format.planes.size()) return size.height;
  const PlaneDesc& p = format.planes[plane];
  // The ratio truncates: height 5 at 1/2 gives 2 rows. YUV420P at 4x4 has steps 4, 2, 2 and rows
  // 4, 2, 2, so buffer_length is 24.
  return size.height * p.y_num / p.y_den;
}

std::uint64_t ImageMetaData::buffer_length() const {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) total += plane_rows(i) * steps[i];
  return total;
}

bool operator==(const ImageMetaData& a, const ImageMetaData& b) {
  if (a.size != b.size || !(a.format == b.format) || a.steps.size() != b.steps.size()) return false;
  for (std::size_t i = 0; i < a.steps.size(); ++i)
    if (a.steps[i] != b.steps[i]) return false;
  return true;
}

void copy_rows(const ImgSize& size, std::uint64_t src_step, std::span<const std::uint8_t> src,
               std::uint64_t dst_step, std::span<std::uint8_t> dst) {
  // Checked before the empty case below, so a destination that is too short throws even then.
  if (dst.size() < size.height * dst_step) throw std::invalid_argument("Dest Image buffer Not Sufficient");
  // Empty rows leave nothing to copy, and the buffers of an empty image may
  // have no memory at all.
  if (size.height == 0 || src_step == 0 || dst_step == 0) return;
  if (src_step == dst_step) {
    std::memcpy(dst.data(), src.data(), size.height * src_step);
    return;
  }
  // Only the shorter step is copied per row, so the wider buffer's padding is left as it was.
  const std::uint64_t row_bytes = src_step < dst_step ? src_step : dst_step;
  for (std::uint64_t row = 0; row < size.height; ++row)
    std::memcpy(dst.data() + row * dst_step, src.data() + row * src_step, row_bytes);
}

}  // namespace corvan::utils
