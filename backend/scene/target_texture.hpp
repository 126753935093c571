#pragma once
// The one kind of texture the scene services make: a plain 2-D texture with
// one level and sample, usable as render (or depth) target and shader input.

#include <memory>
#include <string>

#include "foundation/image.hpp"

namespace corvan::backend {

class Device;
class Texture;

std::shared_ptr<Texture> make_target_texture(Device& device, const std::string& name, const utils::ImgSize& size,
                                             const utils::PixelFormat& format);

}  // namespace corvan::backend
