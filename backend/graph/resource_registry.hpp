/*
 * Declares the registry's description records and its three attachment kinds. ResourceSpec carries
 * what a caller chooses for a new attachment, and ResourceDesc adds the id, name and transient
 * flag that the registry assigns. The registry keeps the texture manager only as a raw pointer,
 * used when registering imported textures, so the manager must outlive it.
 */
#pragma once
// The render graph's table of texture resources: attachments (transient,
// their textures installed by compilation) and imported textures.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "backend/device/texture_desc.hpp"
#include "backend/graph/render_graph_handles.hpp"
#include "foundation/image.hpp"

namespace corvan::backend {

class Texture;
class TextureManager;

// Attachment kinds: colour, depth (pixel type 6), depth-stencil (pixel type 8).
inline constexpr std::uint32_t kColourKind = 0;
inline constexpr std::uint32_t kDepthKind = 1;
inline constexpr std::uint32_t kDepthStencilKind = 2;

struct ResourceSpec {
  utils::ImageMetaData meta;
  texture::target_type target{};
  std::uint32_t kind = kColourKind;
  texture::sample_bits samples{};
};

struct ResourceDesc {
  std::uint32_t id = 0;
  std::string name;
  // False only for descriptions made by register_texture; get_texture relies on this flag to
  // choose the map.
  bool transient = true;
  utils::ImageMetaData meta;
  texture::target_type target{};
  std::uint32_t kind = kColourKind;
  texture::sample_bits samples{};
};

class ResourceRegistry {
 public:
  explicit ResourceRegistry(TextureManager* textures) : textures_(textures) {}

  ResourceToken create(const std::string& name, const ResourceSpec& spec);
  ResourceToken register_texture(const std::shared_ptr<Texture>& texture);
  std::shared_ptr<Texture> get_texture(const ResourceToken& token) const;
  const ResourceDesc& desc(std::uint32_t id) const { return descs_.at(id); }
  void install_transient(std::map<std::uint32_t, std::shared_ptr<Texture>>&& textures);
  void clear();

 private:
  TextureManager* textures_;
  std::map<std::uint32_t, ResourceDesc> descs_;
  std::map<std::uint32_t, std::shared_ptr<Texture>> transient_;
  std::map<std::uint32_t, std::shared_ptr<Texture>> imported_;
  // Reset to 0 by clear, so ids are handed out again from 1 after a clear.
  std::uint32_t last_id_ = 0;
};

}  // namespace corvan::backend
