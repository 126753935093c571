// Where the screen display puts a screen's picture, and which pixel the
// mouse picks.

#include "widgets/screen_display/screen_picture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvan::k5 {
namespace {

// NaN and infinity serve as sizes and mouse points that must be rejected.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TEST(ScreenPicture, KeepsTheAspectAndCentres) {
  // A 1600 x 900 screen in a wide region fills the height; in a tall one the width.
  auto wide = place_picture(1000, 400, 1600, 900);
  ASSERT_TRUE(wide);
  EXPECT_FLOAT_EQ(wide->width, 400.0f * 16 / 9);
  EXPECT_FLOAT_EQ(wide->height, 400);
  ASSERT_TRUE(wide->cursor_x);
  EXPECT_FLOAT_EQ(*wide->cursor_x, (1000 - 400.0f * 16 / 9) / 2);
  EXPECT_FALSE(wide->cursor_y);

  // 800x800 is taller than 16:9, so the width fills: height = 800 * 9 / 16 = 450, cursor_y = (800
  // - 450) / 2 = 175, with no horizontal offset.
  auto tall = place_picture(800, 800, 1600, 900);
  ASSERT_TRUE(tall);
  EXPECT_FLOAT_EQ(tall->width, 800);
  EXPECT_FLOAT_EQ(tall->height, 450);
  ASSERT_TRUE(tall->cursor_y);
  EXPECT_FLOAT_EQ(*tall->cursor_y, 175);
  EXPECT_FALSE(tall->cursor_x);

  // The same aspect fills the region exactly.
  auto same = place_picture(320, 180, 1920, 1080);
  ASSERT_TRUE(same);
  EXPECT_FLOAT_EQ(same->width, 320);
  EXPECT_FLOAT_EQ(same->height, 180);
}

TEST(ScreenPicture, NothingIsPlacedWithoutASize) {
  // Zero, negative, NaN or infinite values in any of the four sizes each give no placement.
  const float sizes[][4] = {{0, 400, 1600, 900},  {400, 0, 1600, 900},   {400, 400, 0, 900},
                            {400, 400, 1600, 0},  {-5, 400, 1600, 900},  {nan, 400, 1600, 900},
                            {400, 400, nan, 900}, {inf, 400, 1600, 900}, {400, 400, 1600, -inf}};
  for (const auto& s : sizes)
    EXPECT_FALSE(place_picture(s[0], s[1], s[2], s[3])) << s[0] << " " << s[1] << " " << s[2] << " " << s[3];
}

TEST(ScreenPicture, PicksThePixelUnderTheMouseOnlyInsideThePicture) {
  // An 800x450 picture with no offsets over a 1600x900 screen: each picture unit is two screen
  // pixels.
  const PicturePlacement picture{800, 450, std::nullopt, std::nullopt};
  struct Case {
    float x, y;
    std::optional<std::array<std::uint32_t, 2>> pixel;
  };
  // (400, 225) doubles to (800, 450). (799.99, 449.99) doubles to 1599.98 and 899.98, truncated to
  // (1599, 899). x = 800 and y = 450 fall outside, so the right and bottom edges are excluded.
  const Case cases[] = {
      {0, 0, std::array<std::uint32_t, 2>{0, 0}},
      {400, 225, std::array<std::uint32_t, 2>{800, 450}},
      {799.99f, 449.99f, std::array<std::uint32_t, 2>{1599, 899}},
      {800, 10, std::nullopt},  // right of the picture
      {10, 450, std::nullopt},  // below it
      {-0.5f, 10, std::nullopt},
      {10, -1, std::nullopt},
      {nan, 10, std::nullopt},
      {10, inf, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(picked_pixel(c.x, c.y, picture, 1600, 900), c.pixel) << c.x << "," << c.y;
  // A default placement or a screen width of 0 picks nothing, even for a point inside.
  EXPECT_FALSE(picked_pixel(1, 1, PicturePlacement{}, 1600, 900));
  EXPECT_FALSE(picked_pixel(1, 1, picture, 0, 900));
}

}  // namespace
}  // namespace corvan::k5
