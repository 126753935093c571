#pragma once
// The device's registry of 2-D and cube-map textures.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/device/map_at.hpp"
#include "backend/device/texture_desc.hpp"
#include "foundation/image.hpp"
#include "platform/d3d11.hpp"
#include "platform/winrt.hpp"

namespace corvan::backend {

class Texture;

// One mip level of one texture.
class ImageView {
 public:
  Texture* texture = nullptr;  // not owned
  std::uint32_t level = 0;
};

struct TextureLevel {
  ImageView view;
  utils::ImageMetaData meta;
};

// The handle of a registered texture; the Direct3D texture stays in the manager.
class Texture {
 public:
  std::uint32_t id = 0;
  std::uint32_t mip_levels = 0;
  std::string name;
  texture::target_type target = texture::target_type::texture_2d;
  texture::sample_bits samples = texture::sample_bits::x1;
  std::vector<TextureLevel> levels;
  // Counts the Direct3D textures the handle has stood for: one uploaded at
  // another size replaces the one before, and views made of the old one no
  // longer show it.
  std::uint64_t revision = 0;
};

struct TexData {
  std::weak_ptr<Texture> handle;
  winrt::com_ptr<ID3D11Texture2D> resource;
};

// Sets the handle's mip count, target, sample code and level list from the
// Direct3D texture's description, and counts a new revision. Throws
// excpt::InvalidConfigError for an array size other than 1 or 6 and for a
// format outside the DXGI table.
void refresh_texture(Texture& texture, ID3D11Texture2D* resource);

class TextureManager {
 public:
  explicit TextureManager(ID3D11Device* device);
  TextureManager(const TextureManager&) = delete;
  TextureManager& operator=(const TextureManager&) = delete;

  // Registers an existing texture; on success `resource` has moved into the table.
  std::shared_ptr<Texture> create_texture(std::string_view name, winrt::com_ptr<ID3D11Texture2D>&& resource);
  std::shared_ptr<Texture> create_depth_texture(std::string_view name, const TextureDesc& desc);
  std::shared_ptr<Texture> create_render_target(std::string_view name, const TextureDesc& desc);
  std::shared_ptr<Texture> create_render_texture(std::string_view name, const TextureDesc& desc);

  // Puts another Direct3D texture behind `id` and refreshes the live handle from it.
  bool replace_resource(std::uint32_t id, const winrt::com_ptr<ID3D11Texture2D>& resource);
  // Drops the table's reference to the texture's Direct3D resource; the texture stays registered.
  void release_resource(const std::shared_ptr<Texture>& texture);

  // Throws std::out_of_range "invalid map<K, T> key" for an id without entry.
  TexData& at(std::uint32_t id) { return map_at(textures, id); }
  const TexData& at(std::uint32_t id) const { return map_at(textures, id); }
  std::size_t size() const { return textures.size(); }
  ID3D11Device* d3d_device() const { return device; }

 private:
  struct Remover {
    TextureManager* manager;
    void operator()(Texture* texture) const;
  };

  ID3D11Device* device;
  std::map<std::uint32_t, TexData> textures;
  std::uint32_t next_id = 0;
};

}  // namespace corvan::backend
