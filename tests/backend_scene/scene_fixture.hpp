#pragma once
// A device per test with the shader description loaded, helpers to make and
// read textures, and a flat-colour draw of meshes for checking pictures.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <string>

#include "backend/device/texture_manager.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/scene/shader_resources.hpp"
#include "foundation/image.hpp"

namespace corvan::backend::testing {

using Rgba = std::array<std::uint8_t, 4>;

inline Rgba pixel(const utils::Image<>& image, std::uint64_t x, std::uint64_t y) {
  const std::uint8_t* p = image.data.data() + y * image.meta.row_step + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

inline utils::Image<> solid_image(utils::ImgSize size, Rgba colour) {
  utils::Image<> image(size, utils::pix::RGBA8);
  for (std::size_t i = 0; i + 3 < image.data.size(); i += 4) {
    for (std::size_t c = 0; c < 4; ++c) image.data[i + c] = colour[c];
  }
  return image;
}

// Maps x and y unchanged, z = 0.5 - 0.5 z: the viewer sits on +z looking
// down -z, x to the right and y up.
inline glm::mat4 flat_view() {
  glm::mat4 m(1.0f);
  m[2][2] = -0.5f;
  m[3][2] = 0.5f;
  return m;
}

class SceneGpuTest : public ::testing::Test {
 protected:
  std::unique_ptr<Device> owner = create_device();
  DeviceDX11& device = dynamic_cast<DeviceDX11&>(*owner);
  std::shared_ptr<IDeviceContext<0>> immediate = device.create_immediate_context();

  std::shared_ptr<ShaderResources> load_shaders();

  std::shared_ptr<Texture> make_texture(const std::string& name, utils::ImgSize size,
                                        const utils::PixelFormat& format = utils::pix::RGBA8,
                                        texture::target_type target = texture::target_type::texture_2d);
  utils::Image<> read(const std::shared_ptr<Texture>& texture);

  struct FlatDraw {
    std::uint32_t mesh = 0;
    glm::mat4 matrix{1.0f};
    glm::vec4 colour{1.0f};
  };
  // Clears a target of `size` to black and draws the meshes with the
  // "default" shader in flat colours; `cull_back` drops faces wound
  // counter-clockwise on screen.
  utils::Image<> draw_flat(utils::ImgSize size, const std::vector<FlatDraw>& draws, bool cull_back);
};

// Waits until the device's worker has run everything submitted so far.
void drain(Device& device);
// The texture's first level once the device's work so far is done; empty,
// with a test failure, when it cannot be read.
utils::Image<> read_image(Device& device, IDeviceContext<0>& immediate, Texture& texture);

// Waits for `done` with a time-out instead of hanging.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace corvan::backend::testing
