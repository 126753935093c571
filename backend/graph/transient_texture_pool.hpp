#pragma once
// Textures of the render graph's attachments, handed out by description and
// taken back automatically when the last holder lets go, so a steady frame
// creates no new textures.

#include <memory>
#include <set>

#include "backend/device/texture_desc.hpp"
#include "foundation/image.hpp"

namespace corvan::backend {

class Texture;
class TextureManager;

// Two textures of these descriptions are interchangeable: same size, pixel
// format and plane row steps (the overall row step is not compared).
bool same_texture_layout(const utils::ImageMetaData& a, const utils::ImageMetaData& b);

class TransientTexturePool {
 public:
  explicit TransientTexturePool(TextureManager* manager) : manager_(manager) {}
  TransientTexturePool(const TransientTexturePool&) = delete;
  TransientTexturePool& operator=(const TransientTexturePool&) = delete;
  ~TransientTexturePool();

  // Throws std::invalid_argument "Format not supported" for planar formats.
  std::shared_ptr<Texture> get_texture(const utils::ImageMetaData& description, texture::target_type target,
                                       texture::sample_bits samples);
  std::size_t free_count() const { return free_.size(); }

 private:
  struct GiveBack;

  TextureManager* manager_;
  std::set<std::shared_ptr<Texture>> free_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(false);
};

}  // namespace corvan::backend
