/*
 * Hands out render textures that match a requested size, format, row steps, target type and sample
 * count, and takes each one back when its last holder lets go. get_texture looks for a free match
 * first and asks the texture manager for a new texture only when none fits. The caller gets a
 * second shared_ptr that points at the same texture but owns nothing itself. Its deleter,
 * GiveBack, holds the real owner and puts it back into free_ as long as the pool's alive_ token
 * still exists.
 */
#include "backend/graph/transient_texture_pool.hpp"

#include <spdlog/logger.h>

#include <algorithm>
#include <stdexcept>

#include "backend/device/texture_manager.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

// The four-iterator std::equal also compares the number of steps, so descriptions with different
// plane counts never match.
bool same_texture_layout(const utils::ImageMetaData& a, const utils::ImageMetaData& b) {
  return a.size.height == b.size.height && a.size.width == b.size.width && a.format == b.format &&
         std::equal(a.steps.begin(), a.steps.end(), b.steps.begin(), b.steps.end());
}

namespace {
bool matches(const Texture& texture, const utils::ImageMetaData& description, texture::target_type target,
             texture::sample_bits samples) {
  if (texture.target != target || texture.samples != samples) return false;
  // at(0) throws std::out_of_range for a texture with no levels.
  return same_texture_layout(texture.levels.at(0).meta, description);
}
}  // namespace

// The deleter of a handed-out texture: back into the pool while it lives.
struct TransientTexturePool::GiveBack {
  std::shared_ptr<Texture> held;
  TransientTexturePool* pool;
  std::weak_ptr<bool> alive;

  // Runs once, when the last handed-out copy is released. Moving `held` into free_ keeps the
  // texture alive for the next request. If the pool is gone, the lock fails and the texture is
  // freed instead.
  void operator()(Texture*) {
    if (auto lock = alive.lock()) {
      pool->free_.insert(std::move(held));
    } else {
      device_logger()->warn("Cannot Lock Transient Texture Pool");
      held.reset();
    }
  }
};

TransientTexturePool::~TransientTexturePool() {
  // Drop the token first, so a deleter that runs after this point finds no pool and does not touch
  // free_. Clearing free_ releases only the owners, because the handed-out copies are not in the
  // set.
  alive_.reset();
  free_.clear();
}

std::shared_ptr<Texture> TransientTexturePool::get_texture(const utils::ImageMetaData& description,
                                                           texture::target_type target, texture::sample_bits samples) {
  std::shared_ptr<Texture> texture;
  auto it = std::find_if(free_.begin(), free_.end(),
                         [&](const std::shared_ptr<Texture>& t) { return matches(*t, description, target, samples); });
  if (it != free_.end()) {
    texture = *it;
    // Erasing the match keeps one texture from being handed to two holders at the same time.
    free_.erase(it);
  } else {
    device_logger()->debug("Creating Pool Tex {} X {}", description.size.width, description.size.height);
    const auto type = static_cast<std::uint32_t>(description.format.type);
    const TextureDesc desc{false, description, target, samples};
    if (utils::is_depth_type(description.format.type)) {
      texture = manager_->create_depth_texture("Transient", desc);
    } else if (type == 7 || type == 9 || type == 10) {
      device_logger()->error("Image Format not Supported for texture");
      throw std::invalid_argument("Format not supported");
    } else {
      texture = manager_->create_render_texture("Transient", desc);
    }
  }
  Texture* raw = texture.get();
  // The returned pointer's deleter is the only owner of the texture until it is released, which
  // returns it to free_.
  return std::shared_ptr<Texture>(raw, GiveBack{std::move(texture), this, alive_});
}

}  // namespace corvan::backend
