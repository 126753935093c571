#pragma once
// A device with the UI's "Custom 2D Texture" pipeline built the way the back
// end builds it from the shader description file, and pixel helpers.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "backend/device/pipeline_manager.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/graph/shader_loader.hpp"
#include "foundation/image.hpp"
#include "foundation/image_files.hpp"

namespace corvan::test {

using Rgba = std::array<std::uint8_t, 4>;

class UiDevice {
 public:
  UiDevice() {
    auto loader = shader_loader::create_file_shader_loader("resources/materials.json", *device);
    entry = loader->find_shader("Custom 2D Texture");
  }

  // The UI pipeline with a viewport of `size`, made once per size.
  std::shared_ptr<backend::GraphicsPipeline> pipeline(const utils::ImgSize& size) {
    if (!entry || !entry->shader) return nullptr;
    const auto key = std::make_pair(size.width, size.height);
    auto& cached = pipelines[key];
    if (!cached) {
      backend::PipelineDesc desc;
      desc.attributes = entry->attributes;
      desc.viewports = {backend::Viewport{0, 0, static_cast<std::uint32_t>(size.width),
                                          static_cast<std::uint32_t>(size.height), 0.0f, 1.0f}};
      desc.shader = entry->shader;
      cached = device->create_immediate_context()->create_pipeline(desc);
    }
    return cached;
  }

  utils::Image<> read(const std::shared_ptr<backend::Texture>& texture) {
    auto images = device->create_immediate_context()->read_texture(backend::ImageView{texture.get(), 0});
    EXPECT_FALSE(images.empty());
    return images.empty() ? utils::Image<>{} : std::move(*images.front());
  }

  std::unique_ptr<backend::Device> device = backend::create_device();
  std::optional<shader_loader::ShaderEntry> entry;

 private:
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::shared_ptr<backend::GraphicsPipeline>> pipelines;
};

inline Rgba pixel_at(const utils::Image<>& image, std::uint64_t x, std::uint64_t y) {
  const std::uint8_t* p = image.data.data() + y * image.meta.row_step + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Pixels within `tolerance` of `colour` in the rectangle.
inline int count_near(const utils::Image<>& image, int x0, int y0, int x1, int y1, Rgba colour, int tolerance) {
  int count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const Rgba p = pixel_at(image, x, y);
      bool near = true;
      for (int c = 0; c < 3; ++c) near = near && std::abs(p[c] - colour[c]) <= tolerance;
      count += near ? 1 : 0;
    }
  return count;
}

// Keeps a picture of what a test rendered when UI_TEST_SNAPSHOTS names a folder.
inline void snapshot(const utils::Image<>& image, const std::string& name) {
  if (const char* folder = std::getenv("UI_TEST_SNAPSHOTS")) utils::write_png(std::string(folder) + "/" + name, image);
}

}  // namespace corvan::test
