/*
 * Keeps one table of resource descriptions keyed by ids counted up from one. Textures live in two
 * maps: a transient map, replaced as a whole by install_transient, and an imported map, filled one
 * texture at a time by register_texture. get_texture picks the map by the description's transient
 * flag. A description made by create therefore has no texture until a set containing its id is
 * installed.
 */
#include "backend/graph/resource_registry.hpp"

#include <utility>

#include "backend/device/texture_manager.hpp"

namespace corvan::backend {

namespace {
// Maps the format's pixel type onto an attachment kind; every type other than the two named cases
// counts as colour.
std::uint32_t kind_of(const utils::PixelFormat& format) {
  switch (static_cast<std::uint32_t>(format.type)) {
    case 6:
      return kDepthKind;
    case 8:
      return kDepthStencilKind;
    default:
      return kColourKind;
  }
}
}  // namespace

ResourceToken ResourceRegistry::create(const std::string& name, const ResourceSpec& spec) {
  // Pre-increment, so the first id after construction or clear is 1.
  const std::uint32_t id = ++last_id_;
  const ResourceDesc& desc =
      descs_.insert_or_assign(id, ResourceDesc{id, name, true, spec.meta, spec.target, spec.kind, spec.samples})
          .first->second;
  return ResourceToken{desc.id, desc.name};
}

ResourceToken ResourceRegistry::register_texture(const std::shared_ptr<Texture>& texture) {
  // The sample count comes from the Direct3D texture's own description, while the kind comes from
  // the first level's pixel format.
  const TexData& data = textures_->at(texture->id);
  D3D11_TEXTURE2D_DESC d3d_desc{};
  data.resource->GetDesc(&d3d_desc);
  const utils::ImageMetaData& top = texture->levels.at(0).meta;

  const std::uint32_t id = ++last_id_;
  descs_.insert_or_assign(id, ResourceDesc{id, texture->name, false, top, texture->target, kind_of(top.format),
                                           dx11::to_sample_bits(d3d_desc.SampleDesc.Count)});
  imported_[id] = texture;
  return ResourceToken{id, texture->name};
}

std::shared_ptr<Texture> ResourceRegistry::get_texture(const ResourceToken& token) const {
  const ResourceDesc& desc = descs_.at(token.id);
  // Throws std::out_of_range for an unknown id, and for a transient id whose texture has not been
  // installed.
  return desc.transient ? transient_.at(token.id) : imported_.at(token.id);
}

void ResourceRegistry::install_transient(std::map<std::uint32_t, std::shared_ptr<Texture>>&& textures) {
  // Swap first, release after: the old textures go back to the pool only once
  // the new set is in place.
  std::map<std::uint32_t, std::shared_ptr<Texture>> old = std::exchange(transient_, std::move(textures));
}

void ResourceRegistry::clear() {
  descs_.clear();
  transient_.clear();
  imported_.clear();
  last_id_ = 0;
}

}  // namespace corvan::backend
