#pragma once
// Depth images as 16-bit greyscale PNG files, so their values survive a save
// and a load unchanged (the 8-bit image files would keep the high byte only).

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "foundation/image.hpp"

namespace corvan::k5 {

// The PNG bytes of a Depth16 image (first plane, its row step honoured).
// Throws std::invalid_argument for any other format.
std::vector<std::uint8_t> encode_depth_png(const utils::Image<>& image);
// A Depth16 image of the file's size; an 8-bit greyscale file is widened.
// Refuses what utils::load_depth16_from_memory refuses, as it does.
utils::Image<> decode_depth_png(std::span<const std::uint8_t> bytes);

}  // namespace corvan::k5
