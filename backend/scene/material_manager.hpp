#pragma once
// The library of all materials: creates them, gives each its id, keeps them at
// stable addresses for its whole life and finds them by name.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/scene/material.hpp"

namespace corvan::backend {

class MaterialManager {
 public:
  // Holds "default_material" (type "default", id 1, no parameters) from the start.
  MaterialManager();
  ~MaterialManager();
  MaterialManager(const MaterialManager&) = delete;
  MaterialManager& operator=(const MaterialManager&) = delete;

  // Ids run 1, 3, 5, ...; names need not be unique. Never null.
  Material* create_material(std::string type, std::string name);
  // The first material of that name (exact bytes), in creation order.
  std::optional<Material*> find_material(const std::string& name);
  // Names of all materials in creation order.
  std::vector<std::string> materials() const;
  // All materials in creation order, each itself (names may repeat).
  std::vector<Material*> all_materials();

 private:
  class Impl;
  std::unique_ptr<Impl> impl;
};

// A material of type "default" with ambient (0.1, 0.1, 0.1, 1), diffuse
// (1, 0, 0, 1), specular (1, 1, 1, 1) and shineness 32.
Material* create_default_material(MaterialManager& manager, const std::string& name);

}  // namespace corvan::backend
