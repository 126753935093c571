/*
 * Tests the CPU image helpers used for texture staging. These build mip levels by point sampling,
 * fill a given destination level, cut a rectangle out of an image, and copy rows between a mapped
 * subresource and an image whose row step may differ from the row pitch. Source images store each
 * pixel's coordinates in its first two bytes, so every sampled or copied pixel shows where it came
 * from.
 */
#include <gtest/gtest.h>

#include <vector>

#include "backend/device/texture_staging.hpp"
#include "support/log_capture.hpp"

using namespace corvan::backend;
using namespace corvan::utils;

namespace {

// RGBA8 image whose pixel (x, y) holds (x, y, 7, 9).
ImageData coordinates(std::uint64_t width, std::uint64_t height) {
  ImageData image(ImgSize{width, height}, pix::RGBA8);
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      // The pixel address is y * row_step + x * 4 for 4-byte RGBA8 pixels; the casts wrap
      // coordinates above 255, so these tests keep images small.
      std::uint8_t* p = image.data.data() + y * image.meta.row_step + x * 4;
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 7;
      p[3] = 9;
    }
  }
  return image;
}

std::pair<int, int> pixel(const ImageData& image, std::uint64_t x, std::uint64_t y) {
  const std::uint8_t* p = image.data.data() + y * image.meta.row_step + x * 4;
  return {p[0], p[1]};
}

TEST(MipImages, LevelsPointSampleTheSource) {
  const ImageData source = coordinates(4, 4);
  // Level 1 of a 4 x 4 image is 2 x 2, and its pixel (1,0) holds source (2,0): each level pixel
  // copies the source pixel at its coordinates times 2^level, with no averaging.
  const ImageData level1 = tex_utils::make_mip_level(source, 1);
  ASSERT_EQ(level1.meta.size, (ImgSize{2, 2}));
  EXPECT_EQ(pixel(level1, 0, 0), std::make_pair(0, 0));
  EXPECT_EQ(pixel(level1, 1, 0), std::make_pair(2, 0));
  EXPECT_EQ(pixel(level1, 0, 1), std::make_pair(0, 2));
  EXPECT_EQ(pixel(level1, 1, 1), std::make_pair(2, 2));
  const ImageData level2 = tex_utils::make_mip_level(source, 2);
  ASSERT_EQ(level2.meta.size, (ImgSize{1, 1}));
  EXPECT_EQ(pixel(level2, 0, 0), std::make_pair(0, 0));
}

TEST(MipImages, EmptyLevelsAndWrongDestinations) {
  const ImageData odd = coordinates(5, 3);
  ImageData empty(ImgSize{1, 0}, pix::RGBA8);
  // At level 2, a 5 x 3 source gives width 5 >> 2 = 1 and height 3 >> 2 = 0, so the level is 1 x
  // 0; filling an empty destination of that size succeeds.
  EXPECT_TRUE(tex_utils::fill_img_mip_map(odd, empty, 2));
  EXPECT_EQ(tex_utils::make_mip_level(odd, 2).meta.size, (ImgSize{1, 0}));

  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  const ImageData source = coordinates(8, 4);
  // Level 1 of 8 x 4 is 4 x 2, so a 3 x 2 destination is refused, logged once and left unchanged.
  ImageData wrong(ImgSize{3, 2}, pix::RGBA8);
  const std::vector<std::uint8_t> before = wrong.data;
  EXPECT_FALSE(tex_utils::fill_img_mip_map(source, wrong, 1));
  EXPECT_EQ(wrong.data, before);
  EXPECT_EQ(device_log.count("MipMap Image Dimensions Doesn't Match correct in fill_img_mip_map", spdlog::level::err),
            1u);
}

TEST(SubImage, CopiesTheRectangle) {
  const ImageData source = coordinates(5, 4);
  // Cuts 3 x 2 pixels at (2,1), so cut pixel (x,y) holds source (x+2, y+1).
  const ImageData cut = tex_utils::copy_sub_image(source, 2, 1, 3, 2);
  ASSERT_EQ(cut.meta.size, (ImgSize{3, 2}));
  EXPECT_TRUE(cut.meta.format == pix::RGBA8);
  for (std::uint64_t y = 0; y < 2; ++y) {
    for (std::uint64_t x = 0; x < 3; ++x) {
      EXPECT_EQ(pixel(cut, x, y), std::make_pair(static_cast<int>(x + 2), static_cast<int>(y + 1)));
    }
  }
  EXPECT_EQ(tex_utils::copy_sub_image(source, 0, 0, 5, 4).data, source.data);
}

TEST(SubImage, RectanglesOutsideTheImageAreRefused) {
  const ImageData source = coordinates(5, 4);
  struct Case {
    std::uint32_t x, y, width, height;
  };
  for (const Case c :
       {Case{3, 0, 3, 1}, Case{0, 3, 1, 2}, Case{5, 0, 1, 1}, Case{0, 0, 6, 4}, Case{0xFFFFFFFFu, 0, 2, 1}}) {
    EXPECT_THROW(tex_utils::copy_sub_image(source, c.x, c.y, c.width, c.height), std::out_of_range)
        << c.x << "," << c.y << " " << c.width << "x" << c.height;
  }
  // A zero-size rectangle at the far corner (5,4) is accepted and gives an empty image.
  EXPECT_EQ(tex_utils::copy_sub_image(source, 5, 4, 0, 0).meta.size, (ImgSize{0, 0}));
}

TEST(MappedRows, WiderPitchIsCopiedRowByRow) {
  const ImageData image = coordinates(10, 3);  // row_step 40
  for (const UINT pitch : {40u, 64u}) {
    // Prefilled with 0xAA so any padding byte written by the copy would be detected.
    std::vector<std::uint8_t> mapped(pitch * 3, 0xAA);
    // With pitch 64, each row has 40 image bytes followed by 24 padding bytes, and only the 40 are
    // copied per row.
    const D3D11_MAPPED_SUBRESOURCE subresource{mapped.data(), pitch, pitch * 3};
    EXPECT_TRUE(dx11::write_mapped_rows(subresource, image));
    for (std::uint64_t row = 0; row < 3; ++row) {
      EXPECT_TRUE(
          std::equal(image.data.begin() + row * 40, image.data.begin() + (row + 1) * 40, mapped.begin() + row * pitch))
          << "pitch " << pitch << " row " << row;
      if (pitch > 40) {
        EXPECT_EQ(mapped[row * pitch + 40], 0xAA) << "padding was written";
      }
    }
    ImageData back(ImgSize{10, 3}, pix::RGBA8);
    // Reading back through the same pitch must restore the packed 40-byte rows exactly.
    EXPECT_TRUE(dx11::read_mapped_rows(subresource, back));
    EXPECT_EQ(back.data, image.data) << "pitch " << pitch;
  }
}

}  // namespace
