#pragma once
// Where the screen display draws a screen's picture inside its window with
// the picture's aspect kept, and which pixel of the picture lies under the
// mouse.

#include <array>
#include <cstdint>
#include <optional>

namespace corvan::k5 {

struct PicturePlacement {
  float width = 0.0f;
  float height = 0.0f;
  // The one cursor coordinate to move so that the picture is centred.
  std::optional<float> cursor_x;
  std::optional<float> cursor_y;
};

// Nothing for a region or a screen without a positive, finite size.
std::optional<PicturePlacement> place_picture(float region_width, float region_height, float screen_width,
                                              float screen_height);

// The screen pixel under the mouse, given relative to the picture's top-left
// corner; nothing when the mouse is outside the picture.
std::optional<std::array<std::uint32_t, 2>> picked_pixel(float mouse_x, float mouse_y, const PicturePlacement& picture,
                                                         float screen_width, float screen_height);

}  // namespace corvan::k5
