// The embedded window icon decodes to the program's 538 x 461 RGBA image.
#include "app/app_icon.hpp"

#include <gtest/gtest.h>

#include <span>

#include "foundation/image_files.hpp"

namespace corvan::k5 {
namespace {

TEST(AppIcon, DecodesToItsSizeWithTransparentCorners) {
  const std::string png = app_icon_png();
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  const auto image = utils::load_image_from_memory(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
  EXPECT_EQ(image.meta.size, (utils::ImgSize{538, 461}));
  EXPECT_EQ(image.meta.format, utils::pix::RGBA8);
  // The tile's rounded corner is see-through, its middle opaque.
  EXPECT_EQ(image.data[3], 0);
  const std::size_t middle = (230 * 538 + 269) * 4;
  EXPECT_EQ(image.data[middle + 3], 255);
}

}  // namespace
}  // namespace corvan::k5
