/*
 * Keeps a table from texture id to its Direct3D texture and a weak reference to the caller's
 * Texture handle. Handles are shared_ptrs whose deleter erases the table entry, so an entry lasts
 * until the last handle is gone. Resources can be swapped or dropped behind an id while the handle
 * stays. refresh_texture rebuilds the handle's description from whatever resource is installed.
 */
#include "backend/device/texture_manager.hpp"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <cmath>

#include "backend/device/d3d_resources.hpp"
#include "backend/device/errors.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

void refresh_texture(Texture& texture, ID3D11Texture2D* resource) {
  D3D11_TEXTURE2D_DESC desc{};
  resource->GetDesc(&desc);
  ++texture.revision;
  texture.mip_levels = desc.MipLevels;
  const std::string array_message =
      fmt::format("D3D11 Texture Array Size {} -> Texture Target Type not handled", desc.ArraySize);
  // Only plain 2-D textures (one slice) and cube maps (six slices) are accepted.
  if (desc.ArraySize != 1 && desc.ArraySize != 6) fail<excpt::InvalidConfigError>(array_message);
  texture.target = desc.ArraySize == 6 ? texture::target_type::cube_map : texture::target_type::texture_2d;
  texture.samples = dx11::to_sample_bits(desc.SampleDesc.Count);
  texture.levels.clear();
  for (std::uint32_t i = 0; i < texture.mip_levels; ++i) {
    // Each level halves both sides with truncation: a 640x480 texture gives level 3 as 80x60, and
    // a width of 5 gives 2 at level 1.
    const double divisor = std::pow(2.0, static_cast<double>(i));
    const utils::ImgSize size{static_cast<std::uint64_t>(desc.Width / divisor),
                              static_cast<std::uint64_t>(desc.Height / divisor)};
    const utils::ImageMetaData meta(size, dx11::from_dxgi_format(desc.Format));
    // Each level's view points back at this handle, so the list is valid only while the handle
    // lives.
    texture.levels.push_back(TextureLevel{ImageView{&texture, i}, meta});
  }
}

TextureManager::TextureManager(ID3D11Device* device_) : device(device_) {}

std::shared_ptr<Texture> TextureManager::create_texture(std::string_view name,
                                                        winrt::com_ptr<ID3D11Texture2D>&& resource) {
  // Ids come from an increasing counter, one per created texture.
  const std::uint32_t id = next_id++;
  auto* raw = new Texture;
  raw->id = id;
  raw->name = std::string(name);
  // The Remover deleter unregisters the id when the last handle goes; the table holds only a
  // weak_ptr, so it never keeps a handle alive.
  std::shared_ptr<Texture> handle(raw, Remover{this});
  {
    const winrt::com_ptr<ID3D11Texture2D> second = resource;
    // The handle is described before it is registered. If refresh throws, the Remover finds no
    // entry and only deletes the Texture, and `resource` has not been moved.
    refresh_texture(*handle, second.get());
  }
  textures.emplace(id, TexData{handle, std::move(resource)});
  device_logger()->debug("Created Texture {} with Target {}", id, texture::target_name(handle->target));
  return handle;
}

std::shared_ptr<Texture> TextureManager::create_depth_texture(std::string_view name, const TextureDesc& desc) {
  return create_texture(name, dx11::create_depth_texture(device, desc));
}

std::shared_ptr<Texture> TextureManager::create_render_target(std::string_view name, const TextureDesc& desc) {
  return create_texture(name, dx11::create_render_target_texture(device, desc));
}

std::shared_ptr<Texture> TextureManager::create_render_texture(std::string_view name, const TextureDesc& desc) {
  return create_texture(name, dx11::create_render_texture(device, desc));
}

bool TextureManager::replace_resource(std::uint32_t id, const winrt::com_ptr<ID3D11Texture2D>& resource) {
  TexData& entry = at(id);
  if (entry.resource != resource) entry.resource = resource;
  // The handle is refreshed only while some caller still holds it and a resource is installed; the
  // result is always true, and an unknown id throws from at.
  if (const std::shared_ptr<Texture> handle = entry.handle.lock()) {
    const winrt::com_ptr<ID3D11Texture2D> second = entry.resource;
    if (second) refresh_texture(*handle, second.get());
  }
  return true;
}

void TextureManager::release_resource(const std::shared_ptr<Texture>& texture) { at(texture->id).resource = nullptr; }

void TextureManager::Remover::operator()(Texture* texture) const {
  const auto found = manager->textures.find(texture->id);
  // The lookup allows for a handle whose registration never completed.
  if (found != manager->textures.end()) {
    manager->textures.erase(found);
    device_logger()->debug("Texture id {}", texture->id);
  }
  delete texture;
}

}  // namespace corvan::backend
