#pragma once
// One device shared by the tests of a program, made before the first test and
// destroyed after the last.

#include <gtest/gtest.h>

#include <memory>

#include "backend/graph/device.hpp"

namespace test_device {

corvan::backend::DeviceDX11& device();

// A zero-filled image whose bytes count up from `seed`.
template <class ImageT>
ImageT pattern_image(std::uint64_t width, std::uint64_t height, const corvan::utils::PixelFormat& format,
                     std::uint8_t seed = 1) {
  ImageT image(corvan::utils::ImgSize{width, height}, format);
  for (std::size_t i = 0; i < image.data.size(); ++i) image.data[i] = static_cast<std::uint8_t>(seed + i * 7);
  return image;
}

}  // namespace test_device
