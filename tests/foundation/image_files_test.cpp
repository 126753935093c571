#include "foundation/image_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
using namespace corvan::utils;

namespace {

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
  std::ifstream file(path, std::ios_base::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Bit depth and colour type from a PNG's header chunk.
std::pair<int, int> png_depth_and_colour(const std::vector<std::uint8_t>& png) {
  if (png.size() < 26) return {-1, -1};
  return {png[24], png[25]};
}

Image<> numbered(const ImgSize& size, const PixelFormat& format) {
  Image<> image(size, format);
  std::iota(image.data.begin(), image.data.end(), std::uint8_t{1});
  return image;
}

TEST(PngFiles, Rgba8RoundTripKeepsSizeAndBytes) {
  const corvan::test::TempFolder folder;
  const Image<> original = numbered({3, 2}, pix::RGBA8);
  const fs::path path = folder / "rgba.png";
  ASSERT_TRUE(write_png(path.string(), original));
  EXPECT_EQ(png_depth_and_colour(bytes_of(path)), (std::pair{8, 6}));

  const Image<> loaded = load_image(path.string());
  EXPECT_TRUE(loaded.meta == original.meta);
  EXPECT_EQ(loaded.data, original.data);

  const auto encoded = bytes_of(path);
  const Image<> from_memory = load_image_from_memory(encoded);
  EXPECT_EQ(from_memory.data, original.data);
}

TEST(PngFiles, TwoPixelsWithAlphaLoadTopRowFirst) {
  Image<> image({2, 1}, pix::RGBA8);
  image.data = {255, 0, 0, 128, 0, 0, 255, 0};
  const corvan::test::TempFolder folder;
  ASSERT_TRUE(write_png((folder / "two.png").string(), image));
  const Image<> loaded = load_image_from_memory(bytes_of(folder / "two.png"));
  EXPECT_EQ(loaded.meta.size, (ImgSize{2, 1}));
  EXPECT_EQ(loaded.meta.row_step, 8u);
  EXPECT_EQ(loaded.data, image.data);
}

struct GreyCase {
  const char* name;
  PixelFormat format;
};

class GreyPng : public ::testing::TestWithParam<GreyCase> {};

// One-channel formats become grey PNGs of the first `width` bytes of each row;
// loading fills red, green and blue with the grey and alpha with 255.
TEST_P(GreyPng, WritesFirstWidthBytesOfEachRowAsGrey) {
  const Image<> image = numbered({3, 2}, GetParam().format);
  const corvan::test::TempFolder folder;
  const fs::path path = folder / "grey.png";
  ASSERT_TRUE(write_png(path.string(), image));
  EXPECT_EQ(png_depth_and_colour(bytes_of(path)), (std::pair{8, 0}));

  const Image<> loaded = load_image(path.string());
  ASSERT_EQ(loaded.meta.size, (ImgSize{3, 2}));
  for (std::uint64_t y = 0; y < 2; ++y)
    for (std::uint64_t x = 0; x < 3; ++x) {
      const std::uint8_t grey = image.data[y * image.meta.row_step + x];
      const std::uint8_t* rgba = &loaded.data[y * loaded.meta.row_step + 4 * x];
      EXPECT_EQ(std::vector<std::uint8_t>(rgba, rgba + 4), (std::vector<std::uint8_t>{grey, grey, grey, 255}))
          << "pixel " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, GreyPng,
                         ::testing::Values(GreyCase{"R8", pix::R8}, GreyCase{"Depth16", pix::Depth16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngFiles, FailedWriteIsReportedAndLeavesNoFile) {
  const corvan::test::TempFolder folder;
  const auto log = corvan::test::install_capturing_app_logger();
  const fs::path nowhere = folder / "missing" / "out.png";
  EXPECT_FALSE(write_png(nowhere.string(), numbered({2, 2}, pix::RGBA8)));
  EXPECT_FALSE(fs::exists(nowhere));
  EXPECT_FALSE(write_png((folder / "empty.png").string(), Image<>({0, 0}, pix::RGBA8)));
  EXPECT_FALSE(fs::exists(folder / "empty.png"));
  const auto lines = log->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, spdlog::level::err);
}

TEST(ImageDecoding, UndecodableInputThrows) {
  const corvan::test::TempFolder folder;
  const std::vector<std::uint8_t> garbage{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  EXPECT_THROW(load_image_from_memory(garbage), std::invalid_argument);
  EXPECT_THROW(load_image((folder / "missing.png").string()), std::invalid_argument);
  EXPECT_THROW(load_image(folder.write("text.png", "plain text").string()), std::invalid_argument);
}

struct FlipCase {
  const char* name;
  std::uint64_t rows;
};

class FlippedCopy : public ::testing::TestWithParam<FlipCase> {};

TEST_P(FlippedCopy, ReversesTheRows) {
  const Image<> source = numbered({2, GetParam().rows}, pix::RGBA8);
  Image<> destination(source.meta.size, source.meta.format);
  EXPECT_TRUE(copy_flipped(source, destination));
  const std::uint64_t step = source.meta.row_step;
  for (std::uint64_t row = 0; row < GetParam().rows; ++row) {
    const auto* from = source.data.data() + row * step;
    const auto* to = destination.data.data() + (GetParam().rows - 1 - row) * step;
    EXPECT_TRUE(std::equal(from, from + step, to)) << "source row " << row;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FlippedCopy, ::testing::Values(FlipCase{"three", 3}, FlipCase{"one", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlippedCopyLayout, MismatchIsRefusedAndCopiesNothing) {
  const Image<> source = numbered({2, 2}, pix::RGBA8);
  Image<> other_format({2, 2}, pix::BGRA8);
  Image<> other_size({2, 3}, pix::RGBA8);
  EXPECT_THROW(copy_flipped(source, other_format), std::invalid_argument);
  EXPECT_THROW(copy_flipped(source, other_size), std::invalid_argument);
  EXPECT_TRUE(std::all_of(other_format.data.begin(), other_format.data.end(), [](auto b) { return b == 0; }));
}

}  // namespace
