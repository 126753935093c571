/*
 * Fits a screen's picture into a window region with its aspect kept, and maps a point on that
 * picture back to a screen pixel. place_picture fills one axis and centres along the other, giving
 * the offset only for the axis it centres on. picked_pixel scales the mouse offset by screen size
 * over picture size. Any non-finite or non-positive size yields nothing.
 */
#include "widgets/screen_display/screen_picture.hpp"

#include <cmath>
#include <limits>

namespace corvan::k5 {

namespace {
bool positive(float value) { return std::isfinite(value) && value > 0.0f; }

// Truncates a coordinate known to lie in [0, limit) to a pixel index below limit.
std::uint32_t pixel_index(float value, float limit) {
  // Clamping to ceil(limit) - 1 keeps a value that rounds up to the limit inside the screen: with
  // limit 1800, a scaled x of 1800.0 becomes 1799.
  const double last = std::ceil(static_cast<double>(limit)) - 1.0;
  double index = std::floor(static_cast<double>(value));
  if (index > last) index = last;
  if (index < 0.0) index = 0.0;
  // The upper clamp keeps the cast to uint32 defined for very large limits.
  if (index > std::numeric_limits<std::uint32_t>::max()) index = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(index);
}
}  // namespace

std::optional<PicturePlacement> place_picture(float region_width, float region_height, float screen_width,
                                              float screen_height) {
  if (!positive(region_width) || !positive(region_height) || !positive(screen_width) || !positive(screen_height))
    return std::nullopt;
  const float screen_aspect = screen_width / screen_height;
  const float region_aspect = region_width / region_height;
  if (!positive(screen_aspect) || !positive(region_aspect)) return std::nullopt;
  PicturePlacement picture;
  // A screen no wider in aspect than the region fills the height and is centred horizontally;
  // otherwise it fills the width and is centred vertically.
  if (screen_aspect <= region_aspect) {
    picture.width = region_width * screen_aspect / region_aspect;
    picture.height = region_height;
    picture.cursor_x = (region_width - picture.width) / 2.0f;
  } else {
    picture.width = region_width;
    picture.height = region_height * region_aspect / screen_aspect;
    picture.cursor_y = (region_height - picture.height) / 2.0f;
  }
  if (!positive(picture.width) || !positive(picture.height)) return std::nullopt;
  return picture;
}

std::optional<std::array<std::uint32_t, 2>> picked_pixel(float mouse_x, float mouse_y, const PicturePlacement& picture,
                                                         float screen_width, float screen_height) {
  if (!std::isfinite(mouse_x) || !std::isfinite(mouse_y)) return std::nullopt;
  if (mouse_x < 0.0f || mouse_y < 0.0f || mouse_x >= picture.width || mouse_y >= picture.height) return std::nullopt;
  if (!positive(picture.width) || !positive(picture.height) || !positive(screen_width) || !positive(screen_height))
    return std::nullopt;
  // Example: mouse x 266.7 on a 533.3-wide picture of a 2400-wide screen gives x 1200, so pixel
  // 1200.
  const float x = screen_width * mouse_x / picture.width;
  const float y = screen_height * mouse_y / picture.height;
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return std::array<std::uint32_t, 2>{pixel_index(x, screen_width), pixel_index(y, screen_height)};
}

}  // namespace corvan::k5
