/*
 * Checks how the engine's pixel formats translate to DXGI formats and back, how sample counts map
 * to bit codes, and how many mip levels a size gets. The table shows the mapping is not
 * one-to-one: several pixel formats share a DXGI format, and the inverse returns a single format
 * for it, so a round trip can change the format. Unmapped formats throw in both directions, but
 * only the forward direction logs an error.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "backend/device/errors.hpp"
#include "backend/device/texture_desc.hpp"
#include "support/log_capture.hpp"

using namespace corvan::backend;
using namespace corvan::utils;

namespace {

struct ToDxgiCase {
  const char* name;
  PixelFormat format;
  DXGI_FORMAT dxgi;
  // back differs from format when several formats share one DXGI value.
  PixelFormat back;  // what the inverse table gives for `dxgi`
};

class ToDxgiFormat : public ::testing::TestWithParam<ToDxgiCase> {};

TEST_P(ToDxgiFormat, MapsAndComesBack) {
  const ToDxgiCase& c = GetParam();
  EXPECT_EQ(dx11::to_dxgi_format(c.format), c.dxgi);
  // For example, BGRA16 goes to R16G16B16A16_UNORM and comes back as RGBA16.
  EXPECT_TRUE(dx11::from_dxgi_format(c.dxgi) == c.back);
}

// Depth8 maps to D16_UNORM and returns as Depth16, and Depth16Stencil8 maps to D24_UNORM_S8_UINT
// and returns as Depth24Stencil8. BGRA8 has its own value and returns unchanged.
INSTANTIATE_TEST_SUITE_P(
    PixelFormats, ToDxgiFormat,
    ::testing::Values(
        ToDxgiCase{"RGBA8", pix::RGBA8, DXGI_FORMAT_R8G8B8A8_UNORM, pix::RGBA8},
        ToDxgiCase{"RGBA16", pix::RGBA16, DXGI_FORMAT_R16G16B16A16_UNORM, pix::RGBA16},
        ToDxgiCase{"BGRA16", pix::BGRA16, DXGI_FORMAT_R16G16B16A16_UNORM, pix::RGBA16},
        ToDxgiCase{"RGBA32F", pix::RGBA32F, DXGI_FORMAT_R32G32B32A32_FLOAT, pix::RGBA32F},
        ToDxgiCase{"BGRA32F", pix::BGRA32F, DXGI_FORMAT_R32G32B32A32_FLOAT, pix::RGBA32F},
        ToDxgiCase{"BGRA8", pix::BGRA8, DXGI_FORMAT_B8G8R8A8_UNORM, pix::BGRA8},
        ToDxgiCase{"R8", pix::R8, DXGI_FORMAT_R8_UNORM, pix::R8},
        ToDxgiCase{"R16", pix::R16, DXGI_FORMAT_R16_UNORM, pix::R16},
        ToDxgiCase{"R32F", pix::R32F, DXGI_FORMAT_R32_FLOAT, pix::R32F},
        ToDxgiCase{"RG8", pix::RG8, DXGI_FORMAT_R8G8_UNORM, pix::RG8},
        ToDxgiCase{"RG16", pix::RG16, DXGI_FORMAT_R16G16_UNORM, pix::RG16},
        ToDxgiCase{"RG32F", pix::RG32F, DXGI_FORMAT_R32G32_FLOAT, pix::RG32F},
        ToDxgiCase{"Depth8", pix::Depth8, DXGI_FORMAT_D16_UNORM, pix::Depth16},
        ToDxgiCase{"Depth16", pix::Depth16, DXGI_FORMAT_D16_UNORM, pix::Depth16},
        ToDxgiCase{"Depth32F", pix::Depth32F, DXGI_FORMAT_D32_FLOAT, pix::Depth32F},
        ToDxgiCase{"Depth16Stencil8", pix::Depth16Stencil8, DXGI_FORMAT_D24_UNORM_S8_UINT, pix::Depth24Stencil8},
        ToDxgiCase{"Depth24Stencil8", pix::Depth24Stencil8, DXGI_FORMAT_D24_UNORM_S8_UINT, pix::Depth24Stencil8},
        ToDxgiCase{"Depth32FStencil8", pix::Depth32FStencil8, DXGI_FORMAT_D32_FLOAT_S8X24_UINT, pix::Depth32FStencil8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToDxgiFormat, FormatWithoutDxgiFormatIsLoggedAndRefused) {
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  try {
    // YUV420P has no DXGI format: the call throws std::invalid_argument and writes one error line
    // to the device logger.
    dx11::to_dxgi_format(pix::YUV420P);
    FAIL() << "YUV420P was mapped";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Pixel Format not Supported");
  }
  EXPECT_EQ(device_log.count("Required dxgi Format not mapped for pixel format", spdlog::level::err), 1u);
}

TEST(FromDxgiFormat, ValuesOutsideTheTableAreRefusedSilently) {
  corvan::test::LogCapture backend_log(corvan::backend::logger());
  // None of these values is in the inverse table, including UNKNOWN; each throws
  // InvalidConfigError and nothing is written to the backend logger.
  for (const DXGI_FORMAT format : {DXGI_FORMAT_R10G10B10A2_UNORM, DXGI_FORMAT_R32G32B32_FLOAT, DXGI_FORMAT_UNKNOWN}) {
    try {
      dx11::from_dxgi_format(format);
      FAIL() << "format " << format << " was converted";
    } catch (const excpt::InvalidConfigError& e) {
      EXPECT_STREQ(e.what(), "DXGI_Format conversion not supported");
    }
  }
  EXPECT_TRUE(backend_log.lines().empty());
}

TEST(SampleBits, CountsMapToCodesAndBack) {
  struct Case {
    std::uint32_t count;
    texture::sample_bits bits;
  };
  // Powers of two from 1 to 64 map to their own codes, while 3, 128 and 0 all fall back to x1.
  for (const Case c :
       {Case{1, texture::sample_bits::x1}, Case{2, texture::sample_bits::x2}, Case{3, texture::sample_bits::x1},
        Case{4, texture::sample_bits::x4}, Case{8, texture::sample_bits::x8}, Case{16, texture::sample_bits::x16},
        Case{32, texture::sample_bits::x32}, Case{64, texture::sample_bits::x64}, Case{128, texture::sample_bits::x1},
        Case{0, texture::sample_bits::x1}}) {
    EXPECT_EQ(dx11::to_sample_bits(c.count), c.bits) << "count " << c.count;
  }
  EXPECT_EQ(dx11::sample_count(texture::sample_bits::x1), 1u);
  EXPECT_EQ(dx11::sample_count(texture::sample_bits::x8), 8u);
  EXPECT_EQ(dx11::sample_count(texture::sample_bits::x64), 64u);
  // 7 is not one of the listed codes and reads back as count 1.
  EXPECT_EQ(dx11::sample_count(static_cast<texture::sample_bits>(7)), 1u);
}

TEST(MipCount, IsTheFullChainOfTheLargerSide) {
  struct Case {
    std::uint64_t width, height;
    std::uint32_t levels;
  };
  // Levels are floor(log2 of the larger side) + 1. For 800 x 600, log2 800 is about 9.6, so 9 + 1
  // = 10. For 1 x 1025, log2 1025 is just over 10, so 10 + 1 = 11. Only the larger side matters,
  // so 1000 x 1 also gives 10.
  for (const Case c : {Case{1, 1, 1}, Case{800, 600, 10}, Case{1024, 512, 11}, Case{1000, 1, 10}, Case{1024, 1, 11},
                       Case{1, 1025, 11}, Case{640, 480, 10}}) {
    EXPECT_EQ(dx11::mip_count(c.width, c.height), c.levels) << c.width << " x " << c.height;
  }
}

}  // namespace
