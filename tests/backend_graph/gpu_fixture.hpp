/*
 * Builds a fresh DX11 device and its immediate context for each test, with helpers to create
 * textures, fill RGBA8 images and read a texture level back. Waits on futures are bounded by a
 * shared time-out, so a lost job fails the test with a message instead of hanging it.
 */
#pragma once
// A device per test, helpers to make textures and images, and waits that fail
// with a message instead of hanging.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "backend/device/texture_manager.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "foundation/image.hpp"

namespace corvan::backend::testing {

// Used by get_or_fail and by the descriptor tests' worker gate.
inline constexpr auto kTimeout = std::chrono::seconds(20);

using Rgba = std::array<std::uint8_t, 4>;

template <class T>
T get_or_fail(std::future<T>& future, const char* what) {
  // On time-out the test gets a non-fatal failure, then the throw stops the caller before get()
  // could block forever.
  if (future.wait_for(kTimeout) != std::future_status::ready) {
    ADD_FAILURE() << what << " was not done within the time-out";
    throw std::runtime_error("time-out");
  }
  // get() also rethrows any exception stored in the promise.
  return future.get();
}

inline utils::Image<> solid_image(utils::ImgSize size, Rgba colour) {
  utils::Image<> image(size, utils::pix::RGBA8);
  // Writes each whole four-byte group of the buffer, and the bound check skips a trailing partial
  // group.
  for (std::size_t i = 0; i + 3 < image.data.size(); i += 4) {
    for (std::size_t c = 0; c < 4; ++c) image.data[i + c] = colour[c];
  }
  return image;
}

// Pixel (x, y) holds (x * 4, y * 4, 100, 255): every texel is different.
inline utils::Image<> gradient_image(utils::ImgSize size) {
  utils::Image<> image(size, utils::pix::RGBA8);
  for (std::uint64_t y = 0; y < size.height; ++y) {
    for (std::uint64_t x = 0; x < size.width; ++x) {
      // Rows are addressed with row_step, so padding at the end of a row is skipped. For example,
      // x = 3, y = 2 gives (12, 8, 100, 255).
      std::uint8_t* p = image.data.data() + y * image.meta.row_step + x * 4;
      p[0] = static_cast<std::uint8_t>(x * 4);
      p[1] = static_cast<std::uint8_t>(y * 4);
      p[2] = 100;
      p[3] = 255;
    }
  }
  return image;
}

inline Rgba pixel(const utils::Image<>& image, std::uint64_t x, std::uint64_t y) {
  // Assumes four bytes per texel and does no bounds check on x or y.
  const std::uint8_t* p = image.data.data() + y * image.meta.row_step + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Members start in declaration order: owner first, then device as a view of it, then the immediate
// context. The dynamic_cast throws std::bad_cast if the device is not a DeviceDX11.
class GpuTest : public ::testing::Test {
 protected:
  std::unique_ptr<Device> owner = create_device();
  DeviceDX11& device = dynamic_cast<DeviceDX11&>(*owner);
  std::shared_ptr<IDeviceContext<0>> immediate = device.create_immediate_context();

  std::shared_ptr<Texture> make_texture(const std::string& name, utils::ImgSize size,
                                        const utils::PixelFormat& format = utils::pix::RGBA8, bool mips = false,
                                        texture::target_type target = texture::target_type::texture_2d,
                                        bool render_target_only = false) {
    TextureDesc desc;
    desc.generate_mip_map = mips;
    desc.meta = utils::ImageMetaData(size, format);
    desc.target = target;
    return immediate->create_texture(name, desc, render_target_only);
  }

  utils::Image<> read_level(const std::shared_ptr<Texture>& texture, std::uint32_t level = 0) {
    auto images = immediate->read_texture(ImageView{texture.get(), level});
    EXPECT_FALSE(images.empty());
    // An empty result has already been flagged by EXPECT_FALSE, and the empty image returned lets
    // the caller go on.
    return images.empty() ? utils::Image<>{} : std::move(*images.front());
  }
};

}  // namespace corvan::backend::testing
