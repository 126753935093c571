/*
 * Tests the image helpers. An Image built from a size and a pixel format gets minimal per-plane
 * row steps and a zero-filled buffer, and explicit steps are checked against the format. The tests
 * also cover equality and ordering of formats and plane descriptors, depth-type classification,
 * and copying rows between buffers whose steps differ. One parameterised test runs over the
 * StepCase table; the rest are plain tests.
 */
#include "foundation/image.hpp"

#include <gtest/gtest.h>

#include <numeric>

using namespace corvan::utils;

namespace {

// One expected layout: steps holds the byte step of each plane in order, and buffer is the total
// byte length the image must allocate.
struct StepCase {
  const char* name;
  PixelFormat format;
  ImgSize size;
  std::vector<std::uint64_t> steps;
  std::uint64_t buffer;
};

// gtest uses this to print the case name on failure instead of dumping the struct's bytes.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class PlaneSteps_ : public ::testing::TestWithParam<StepCase> {};

TEST_P(PlaneSteps_, ComputesMinimalStepsAndBufferLength) {
  const StepCase& c = GetParam();
  Image<> image(c.size, c.format);
  ASSERT_EQ(image.meta.steps.size(), c.steps.size());
  for (std::size_t i = 0; i < c.steps.size(); ++i) EXPECT_EQ(image.meta.steps[i], c.steps[i]) << "plane " << i;
  // row_step is expected to mirror the first plane's step, including for the multi-plane YUV
  // cases.
  EXPECT_EQ(image.meta.row_step, c.steps.front());
  EXPECT_EQ(image.data.size(), c.buffer);
  EXPECT_TRUE(std::all_of(image.data.begin(), image.data.end(), [](std::uint8_t b) { return b == 0; }));
}

// Worked numbers: d16s8_w10 is 10 pixels at 3 bytes, a step of 30, times 2 rows for 60. yuv_1080p
// is 1920*1080 luma plus two 960*540 chroma planes, giving 3110400. height0 still gets a step of
// 20 from its width, but its buffer is empty.
INSTANTIATE_TEST_SUITE_P(
    Formats, PlaneSteps_,
    ::testing::Values(StepCase{"rgba8_1x1", pix::RGBA8, {1, 1}, {4}, 4},
                      StepCase{"d16s8_w10", pix::Depth16Stencil8, {10, 2}, {30}, 60},
                      StepCase{"d32fs8_w3", pix::Depth32FStencil8, {3, 1}, {24}, 24},
                      StepCase{"yuv_1080p", pix::YUV420P, {1920, 1080}, {1920, 960, 960}, 3110400},
                      StepCase{"yuv_3x3", pix::YUV420P, {3, 3}, {3, 2, 2}, 13},
                      StepCase{"width0", pix::RGBA8, {0, 5}, {0}, 0},
                      StepCase{"height0", pix::RGBA8, {5, 0}, {20}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Ten RGBA8 pixels need 40 bytes a row. A larger step like 64 is kept and sizes the buffer (64*3),
// while 39 is one byte short and must throw.
TEST(ImageMetaData, GivenStepsAreCheckedAndKept) {
  const ImageMetaData wide({10, 3}, pix::RGBA8, PlaneSteps{64});
  EXPECT_EQ(wide.row_step, 64u);
  EXPECT_EQ(wide.buffer_length(), 64u * 3);

  try {
    ImageMetaData({10, 3}, pix::RGBA8, PlaneSteps{39});
    FAIL() << "a step below the minimum was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Image Width Greater than Row Step");
  }
  try {
    ImageMetaData({10, 3}, pix::RGBA8, PlaneSteps{40, 40});
    FAIL() << "two steps for a packed format were accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Step Array and No of Planes Doesn't match");
  }
}

TEST(PixelFormat, EqualityIsFieldByField) {
  EXPECT_FALSE(pix::RGBA8 == pix::BGRA8);
  const PixelFormat copy = pix::RGBA8;
  EXPECT_TRUE(copy == pix::RGBA8);
  EXPECT_FALSE(pix::Depth16 == pix::R16);
  EXPECT_FALSE(pix::RGBA8 == pix::RGBA16);
  // The channel count of a plane takes no part in comparing planes.
  EXPECT_TRUE((PlaneDesc{1, 2, 1, 2, 8, 1} == PlaneDesc{1, 2, 1, 2, 8, 3}));
}

TEST(PlaneDesc, OrderIsLexicographicOverSamplingAndAlignment) {
  // (x_num, x_den, y_num, y_den, align_bits) in that order of weight; the
  // channel count takes no part.
  struct Case {
    PlaneDesc smaller;
    PlaneDesc larger;
  };
  const Case cases[] = {
      {{1, 1, 1, 1, 8, 1}, {1, 2, 1, 2, 8, 1}},   // full plane before a chroma plane
      {{1, 9, 9, 9, 99, 1}, {2, 1, 1, 1, 8, 1}},  // x_num outweighs every later field
      {{1, 1, 9, 9, 99, 1}, {1, 2, 1, 1, 8, 1}},  // x_den outweighs the later ones
      {{1, 1, 1, 9, 99, 1}, {1, 1, 2, 1, 8, 1}},  // then y_num
      {{1, 1, 1, 1, 99, 1}, {1, 1, 1, 2, 8, 1}},  // then y_den
      {{1, 1, 1, 1, 8, 4}, {1, 1, 1, 1, 16, 1}},  // alignment last
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_TRUE(cases[i].smaller < cases[i].larger) << "case " << i;
    EXPECT_FALSE(cases[i].larger < cases[i].smaller) << "case " << i;
  }
  // These differ only in channel count, so neither orders before the other.
  const PlaneDesc three{1, 2, 1, 2, 8, 3};
  const PlaneDesc one{1, 2, 1, 2, 8, 1};
  EXPECT_FALSE(three < one);
  EXPECT_FALSE(one < three);
}

TEST(PixelType, DepthTypesAreDepthAndDepthStencil) {
  for (const PixelFormat& format :
       {pix::Depth8, pix::Depth16, pix::Depth32F, pix::Depth16Stencil8, pix::Depth24Stencil8, pix::Depth32FStencil8})
    EXPECT_TRUE(is_depth_type(format.type)) << static_cast<int>(format.type);
  for (const PixelFormat& format : {pix::R8, pix::RG8, pix::RGBA8, pix::BGRA8, pix::R32F, pix::YUV420P})
    EXPECT_FALSE(is_depth_type(format.type)) << static_cast<int>(format.type);
}

TEST(ImageMetaData, EqualityComparesSizeFormatAndSteps) {
  const ImageMetaData a({4, 4}, pix::RGBA8);
  EXPECT_TRUE(a == ImageMetaData({4, 4}, pix::RGBA8));
  EXPECT_FALSE(a == ImageMetaData({4, 5}, pix::RGBA8));
  EXPECT_FALSE(a == ImageMetaData({4, 4}, pix::BGRA8));
  // The minimal step for 4 RGBA8 pixels is 16, so an explicit 32 makes otherwise identical
  // metadata unequal.
  EXPECT_FALSE(a == ImageMetaData({4, 4}, pix::RGBA8, PlaneSteps{32}));
}

struct CopyCase {
  std::uint64_t src_step;
  std::uint64_t dst_step;
};

// The three cases cover a wider destination, a narrower one and equal steps. The source holds 1,
// 2, 3… wrapping at 256, and the destination is prefilled with 0xEE. Per row only min(src_step,
// dst_step) bytes should change. For 40->64, bytes 40..63 of every row must still read 0xEE.
TEST(CopyRows, CopiesTheShorterStepPerRowAndKeepsTheRest) {
  for (const CopyCase c : {CopyCase{40, 64}, CopyCase{64, 40}, CopyCase{40, 40}}) {
    const ImgSize size{10, 3};
    std::vector<std::uint8_t> src(size.height * c.src_step);
    std::iota(src.begin(), src.end(), std::uint8_t{1});
    std::vector<std::uint8_t> dst(size.height * c.dst_step, 0xEE);
    copy_rows(size, c.src_step, src, c.dst_step, dst);
    const std::uint64_t copied = std::min(c.src_step, c.dst_step);
    for (std::uint64_t row = 0; row < size.height; ++row)
      for (std::uint64_t i = 0; i < c.dst_step; ++i) {
        const auto expected = i < copied ? src[row * c.src_step + i] : std::uint8_t{0xEE};
        ASSERT_EQ(dst[row * c.dst_step + i], expected) << c.src_step << "->" << c.dst_step << " row " << row;
      }
  }
}

// The destination is one byte short of 3 rows of 64. The final check shows the size is rejected
// before any byte is written.
TEST(CopyRows, RefusesAShortDestination) {
  const ImgSize size{10, 3};
  std::vector<std::uint8_t> src(3 * 64), dst(3 * 64 - 1, 0xEE);
  try {
    copy_rows(size, 64, src, 64, dst);
    FAIL() << "short destination accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Dest Image buffer Not Sufficient");
  }
  EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

}  // namespace
