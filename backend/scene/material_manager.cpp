/*
 * Materials are stored in a map keyed by a counter that rises twice per material: first for the
 * id, then for the key. Key order is therefore creation order. Because the map's nodes never move,
 * the returned pointers stay valid for the manager's whole life.
 */
#include "backend/scene/material_manager.hpp"

#include <map>

namespace corvan::backend {

class MaterialManager::Impl {
 public:
  // Every material takes two counter values: its id, then its key.
  std::pair<std::uint32_t, Material*> add(const Material& material) {
    // For example, the default material takes id 1 and key 2, and the first created material takes
    // id 3 and key 4.
    const std::uint32_t key = ++counter;
    // The key is always new, so emplace always inserts; the material is copied into its map node.
    return {key, &library.emplace(key, material).first->second};
  }
  std::vector<Material*> all() {
    std::vector<Material*> list;
    list.reserve(library.size());
    for (auto& [key, material] : library) list.push_back(&material);
    return list;
  }

  std::map<std::uint32_t, Material> library;
  std::uint32_t counter = 0;
};

MaterialManager::MaterialManager() : impl(std::make_unique<Impl>()) {
  const std::uint32_t id = ++impl->counter;
  // The constructor draws the id itself, as create_material does, so even the default material
  // keeps the id-then-key pattern.
  impl->add(Material("default", "default_material", id));
}

MaterialManager::~MaterialManager() = default;

Material* MaterialManager::create_material(std::string type, std::string name) {
  const std::uint32_t id = ++impl->counter;
  return impl->add(Material(std::move(type), std::move(name), id)).second;
}

std::optional<Material*> MaterialManager::find_material(const std::string& name) {
  // A linear scan in key order, so among equal names the earliest created wins.
  for (Material* material : impl->all()) {
    if (material->name() == name) return material;
  }
  return std::nullopt;
}

std::vector<std::string> MaterialManager::materials() const {
  std::vector<std::string> names;
  names.reserve(impl->library.size());
  for (const auto& [key, material] : impl->library) names.push_back(material.name());
  return names;
}

std::vector<Material*> MaterialManager::all_materials() { return impl->all(); }

Material* create_default_material(MaterialManager& manager, const std::string& name) {
  Material* material = manager.create_material("default", name);
  material->set_ambient({0.1f, 0.1f, 0.1f, 1.0f});
  material->set_diffuse({1.0f, 0.0f, 0.0f, 1.0f});
  material->set_specular({1.0f, 1.0f, 1.0f, 1.0f});
  material->set_shineness(32.0f);
  return material;
}

}  // namespace corvan::backend
