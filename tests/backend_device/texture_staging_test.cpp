/*
 * Tests TextureStager and StageTextureReader, which move image bytes between the CPU and device
 * textures through staging copies, plus tex_utils::reallocation_task. The fixture creates colour
 * or depth textures through a TextureManager. It wraps the stored raw resource, together with the
 * group's device and context, in a TextureStager, and performs each upload or read while holding
 * group.mutex around its use of group.context. round_trip_image supplies bytes chosen to survive a
 * format's conversion exactly, so a round trip can be compared byte for byte.
 */
#include "backend/device/texture_staging.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "backend/device/d3d_resources.hpp"
#include "backend/device/errors.hpp"
#include "backend/device/texture_manager.hpp"
#include "device_fixture.hpp"
#include "platform/testing.hpp"
#include "support/log_capture.hpp"

using namespace corvan::backend;
using namespace corvan::utils;

namespace {

class StagingTest : public ::testing::Test {
 protected:
  // Clears any fault a test armed but did not use.
  void TearDown() override { platform::testing::clear_failures(); }

  DevGroup& group = test_device::device().dev_group();
  // Declared after group so the device it reads is already initialised.
  TextureManager textures{group.device.get()};

  std::shared_ptr<Texture> make(const PixelFormat& format, std::uint64_t width, std::uint64_t height, bool mips = false,
                                texture::target_type target = texture::target_type::texture_2d) {
    TextureDesc desc;
    desc.generate_mip_map = mips;
    desc.meta = ImageMetaData(ImgSize{width, height}, format);
    desc.target = target;
    // Depth and depth-stencil formats need the depth creator; every other format becomes a render
    // texture.
    const bool depth = format.type == PixelType::Depth || format.type == PixelType::DepthStencil;
    return depth ? textures.create_depth_texture("depth", desc) : textures.create_render_texture("colour", desc);
  }
  TextureStager stager(const std::shared_ptr<Texture>& texture) {
    // Built fresh on each call from the resource stored at that moment, so a reallocated resource
    // is picked up.
    return TextureStager(textures.at(texture->id).resource.get(), group.device.get(), group.context.get());
  }
  void upload(const std::shared_ptr<Texture>& texture, const ImageData& image) {
    // The lock spans the stager's whole use of the shared context.
    std::lock_guard lock(group.mutex);
    stager(texture).upload_level(image);
  }
  std::vector<ImageData> read(const std::shared_ptr<Texture>& texture, std::uint32_t level) {
    std::lock_guard lock(group.mutex);
    return stager(texture).read_subresource(level);
  }
};

// Byte patterns every format keeps exactly: float formats get ordinary float values.
ImageData round_trip_image(const PixelFormat& format, std::uint64_t width, std::uint64_t height) {
  ImageData image(ImgSize{width, height}, format);
  if (format.is_float) {
    // The float formats used here store 4-byte values, so data holds size / 4 floats.
    std::vector<float> values(image.data.size() / 4);
    // Multiples of 0.25 from -1.5 to 2.5 (0.25 × 16 - 1.5), all exact in a float.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.25f * static_cast<float>(i % 17) - 1.5f;
    // The stencil word of D32F_S8X24 keeps only its low byte.
    if (format == pix::Depth32FStencil8) {
      auto* words = reinterpret_cast<std::uint32_t*>(values.data());
      for (std::size_t i = 0; i < values.size(); i += 2) {
        // Even words hold depth in [0, 1]; i % 5 / 4 gives 0, 0.25 … 1.
        values[i] = static_cast<float>(i % 5) / 4.0f;
        // Odd words hold the stencil. Since i is even, the values are 0, 2, 4 … up to 254.
        words[i + 1] = static_cast<std::uint32_t>(i & 0xFF);
      }
    } else if (format.type == PixelType::Depth) {
      // Depth values must lie in [0, 1], so the negative test values are replaced.
      for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 5) / 4.0f;
    }
    std::memcpy(image.data.data(), values.data(), image.data.size());
  } else {
    // Non-float formats get a byte pattern where byte i is (13 i + 5) mod 256, e.g. 5, 18, 31.
    for (std::size_t i = 0; i < image.data.size(); ++i) image.data[i] = static_cast<std::uint8_t>(i * 13 + 5);
  }
  return image;
}

struct FormatCase {
  const char* name;
  PixelFormat format;
};

class StagingRoundTrip : public StagingTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(StagingRoundTrip, UploadThenReadGivesTheSameBytes) {
  const PixelFormat& format = GetParam().format;
  // 7 × 5 gives an odd width and height; the read must return exactly the uploaded bytes for every
  // format listed below.
  const auto texture = make(format, 7, 5);
  const ImageData image = round_trip_image(format, 7, 5);
  upload(texture, image);
  const std::vector<ImageData> back = read(texture, 0);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].meta.size, (ImgSize{7, 5}));
  EXPECT_TRUE(back[0].meta.format == format);
  EXPECT_EQ(back[0].data, image.data);
}

// The last argument names each instance after its FormatCase, so a failure reads e.g.
// Formats/StagingRoundTrip.UploadThenReadGivesTheSameBytes/R16.
INSTANTIATE_TEST_SUITE_P(Formats, StagingRoundTrip,
                         ::testing::Values(FormatCase{"RGBA8", pix::RGBA8}, FormatCase{"RGBA16", pix::RGBA16},
                                           FormatCase{"RGBA32F", pix::RGBA32F}, FormatCase{"BGRA8", pix::BGRA8},
                                           FormatCase{"R8", pix::R8}, FormatCase{"R16", pix::R16},
                                           FormatCase{"R32F", pix::R32F}, FormatCase{"RG8", pix::RG8},
                                           FormatCase{"RG16", pix::RG16}, FormatCase{"RG32F", pix::RG32F},
                                           FormatCase{"Depth16", pix::Depth16}, FormatCase{"Depth32F", pix::Depth32F},
                                           FormatCase{"Depth24Stencil8", pix::Depth24Stencil8},
                                           FormatCase{"Depth32FStencil8", pix::Depth32FStencil8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StagingTest, DepthStencilLayoutIsDepthLowStencilHigh) {
  const auto texture = make(pix::Depth24Stencil8, 4, 2);
  winrt::com_ptr<ID3D11DepthStencilView> view;
  ASSERT_EQ(group.device->CreateDepthStencilView(textures.at(texture->id).resource.get(), nullptr, view.put()), S_OK);
  {
    std::lock_guard lock(group.mutex);
    // Clears depth to 0.5 and stencil to 0x7F on the device, so the read shows the device's own
    // layout rather than bytes this test wrote.
    group.context->ClearDepthStencilView(view.get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 0.5f, 0x7F);
  }
  const std::vector<ImageData> back = read(texture, 0);
  ASSERT_EQ(back.size(), 1u);
  // 4 × 2 texels of 4 bytes each.
  ASSERT_EQ(back[0].data.size(), 4u * 2 * 4);
  for (std::size_t i = 0; i < 8; ++i) {
    std::uint32_t word = 0;
    std::memcpy(&word, back[0].data.data() + i * 4, 4);
    // The low 24 bits are depth; a tolerance of 2 around 0.5 × 0xFFFFFF allows for rounding of the
    // unorm value.
    const std::uint32_t depth = word & 0xFFFFFFu;
    EXPECT_NEAR(static_cast<double>(depth), 0.5 * 0xFFFFFF, 2.0) << "texel " << i;
    // The top byte is the stencil value the clear wrote.
    EXPECT_EQ(word >> 24, 0x7Fu) << "texel " << i;
  }
}

TEST_F(StagingTest, UploadGeneratesEveryMipLevel) {
  const auto texture = make(pix::RGBA8, 16, 8, true);
  // 16 × 8 with mips gives 5 levels, since 16 is halved 4 times.
  ASSERT_EQ(texture->mip_levels, 5u);
  const ImageData image = round_trip_image(pix::RGBA8, 16, 8);
  upload(texture, image);
  // Levels 0 to 3 are checked: 16 × 8, 8 × 4, 4 × 2 and 2 × 1. Level 4 would be 1 × 0 by the same
  // shift.
  for (std::uint32_t level = 0; level < 4; ++level) {
    const std::vector<ImageData> back = read(texture, level);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].meta.size, (ImgSize{16u >> level, 8u >> level})) << "level " << level;
    // The device's generated levels must match the CPU reference make_mip_level byte for byte.
    EXPECT_EQ(back[0].data, tex_utils::make_mip_level(image, level).data) << "level " << level;
  }
}

TEST_F(StagingTest, CubeFacesGoToTheirSlices) {
  const auto cube = make(pix::RGBA8, 4, 4, false, texture::target_type::cube_map);
  std::vector<ImageData> faces;
  for (std::uint8_t face = 0; face < 6; ++face)
    faces.push_back(test_device::pattern_image<ImageData>(4, 4, pix::RGBA8, face * 40));
  {
    std::lock_guard lock(group.mutex);
    // upload_cube_level reads six images from this pointer.
    stager(cube).upload_cube_level(faces.data());
  }
  const std::vector<ImageData> back = read(cube, 0);
  // Reading a cube level gives one image per face, in slice order.
  ASSERT_EQ(back.size(), 6u);
  for (std::size_t face = 0; face < 6; ++face) EXPECT_EQ(back[face].data, faces[face].data) << "face " << face;
}

TEST_F(StagingTest, ReaderChecksAccessAndLevel) {
  corvan::test::LogCapture backend_log(corvan::backend::logger());
  TextureDesc desc;
  desc.meta = ImageMetaData(ImgSize{16, 8}, pix::RGBA8);
  const auto writable = dx11::create_write_stage_texture(group.device.get(), desc);
  try {
    // A stage created for writing is refused in the constructor, before any read.
    StageTextureReader reader(writable.get(), group.device.get());
    FAIL() << "a write stage was read";
  } catch (const excpt::InvalidConfigError& e) {
    EXPECT_STREQ(e.what(), "Texture Cannot be Read");
  }
  EXPECT_EQ(backend_log.count("Texture Cannot be Read", spdlog::level::err), 1u);

  desc.generate_mip_map = true;
  const auto readable = dx11::create_read_stage_texture(group.device.get(), desc);
  // Held to the end of the test, covering the reader's construction and both reads.
  std::lock_guard lock(group.mutex);
  StageTextureReader reader(readable.get(), group.device.get());
  // Level 2 of 16 × 8 is 16 >> 2 by 8 >> 2, which is 4 × 2.
  EXPECT_EQ(reader.read_image(2, 0).meta.size, (ImgSize{4, 2}));
  try {
    // Valid levels are 0 to 4; 5 equals the level count and is refused.
    reader.read_image(5, 0);
    FAIL() << "level 5 of a 5-level texture was read";
  } catch (const excpt::InvalidConfigError& e) {
    EXPECT_STREQ(e.what(), "Mip Map Level not below mip levels");
  }
}

TEST_F(StagingTest, UnmappableStageIsReported) {
  const auto texture = make(pix::RGBA8, 4, 4);
  // The capture starts after make, so only the upload's lines are counted.
  corvan::test::LogCapture backend_log(corvan::backend::logger());
  // The next Map fails, which the upload reaches when it maps its staging texture.
  platform::testing::fail_next(platform::testing::D3dCall::Map, E_FAIL);
  try {
    upload(texture, round_trip_image(pix::RGBA8, 4, 4));
    FAIL() << "the upload succeeded";
  } catch (const excpt::MemoryAccessError& e) {
    EXPECT_STREQ(e.what(), "Cannot Map Stage Texture");
  }
  EXPECT_EQ(backend_log.count("Cannot Map Stage Texture", spdlog::level::err), 1u);
}

TEST_F(StagingTest, UploadOfAnotherSizeFailsTheCopyCheck) {
  const auto texture = make(pix::RGBA8, 4, 4);
  corvan::test::LogCapture backend_log(corvan::backend::logger());
  try {
    // An 8 × 4 image into a 4 × 4 texture: the copy's parameters don't match, so the upload throws
    // and logs an error.
    upload(texture, round_trip_image(pix::RGBA8, 8, 4));
    FAIL() << "a mismatching upload was copied";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Copy Resource Params Doesn't match");
  }
  EXPECT_EQ(backend_log.count("Copy Resource Params Doesn't match", spdlog::level::err), 1u);
}

TEST_F(StagingTest, ReallocationGivesANewSizeAndUpdatesTheHandle) {
  const auto texture = make(pix::BGRA8, 320, 240);
  TexData& record = textures.at(texture->id);
  const ImageMetaData meta(ImgSize{640, 480}, pix::BGRA8);
  // reallocation_task returns a callable; the trailing () runs it at once on this thread.
  tex_utils::reallocation_task(group.device.get(), &record, meta)();
  D3D11_TEXTURE2D_DESC desc{};
  record.resource->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 640u);
  EXPECT_EQ(desc.Height, 480u);
  // Although the texture was made without mips, the new one has a full chain: 640 halves 9 times
  // to 1, giving 10 levels.
  EXPECT_EQ(desc.MipLevels, 10u);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(desc.BindFlags, static_cast<UINT>(D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE));
  // The shared handle is updated through the record, so its mip count and level sizes follow the
  // new resource.
  EXPECT_EQ(texture->mip_levels, 10u);
  ASSERT_EQ(texture->levels.size(), 10u);
  EXPECT_EQ(texture->levels[0].meta.size, (ImgSize{640, 480}));

  // Uploads and reads then work at the new size.
  const ImageData image = round_trip_image(pix::BGRA8, 640, 480);
  upload(texture, image);
  EXPECT_EQ(read(texture, 0).at(0).data, image.data);
}

TEST_F(StagingTest, FailedReallocationKeepsTheOldTexture) {
  const auto texture = make(pix::RGBA8, 32, 32);
  TexData& record = textures.at(texture->id);
  ID3D11Texture2D* old = record.resource.get();
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  // Only the new texture's creation fails.
  platform::testing::fail_next(platform::testing::D3dCall::CreateTexture2D, E_INVALIDARG);
  EXPECT_THROW(tex_utils::reallocation_task(group.device.get(), &record, ImageMetaData(ImgSize{64, 64}, pix::RGBA8))(),
               winrt::hresult_error);
  // On failure the record keeps the old resource pointer, and the handle keeps its old sizes.
  EXPECT_EQ(record.resource.get(), old);
  EXPECT_EQ(texture->levels[0].meta.size, (ImgSize{32, 32}));
  ASSERT_FALSE(device_log.lines().empty());
  EXPECT_EQ(device_log.lines().front().level, spdlog::level::err);
  // The first device log line is an error that starts with HR Error; rfind at position 0 tests for
  // that prefix.
  EXPECT_EQ(device_log.lines().front().text.rfind("HR Error ", 0), 0u);
}

}  // namespace
