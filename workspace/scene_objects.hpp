#pragma once
// The objects of master.json in the order the scene makes them.

#include <cstdint>
#include <nlohmann/json.hpp>

#include "workspace/json_values.hpp"

namespace corvan::k5 {

// Each object of the document before its children, a whole subtree before
// the next sibling: `visit` takes the element, its position in that order
// and its parent's position + 1 (0 for a root).
template <class Visit>
void walk_scene_objects(const nlohmann::json& master, Visit&& visit) {
  const nlohmann::json* roots = json_values::optional(master, "Objs");
  if (!roots) return;
  std::uint64_t count = 0;
  const auto walk = [&](const auto& self, const nlohmann::json& objects, std::uint64_t parent) -> void {
    json_values::visit_elements(objects, [&](const nlohmann::json& element) {
      const std::uint64_t position = count++;
      visit(element, position, parent);
      if (const nlohmann::json* children = json_values::optional(element, "Children")) {
        self(self, *children, position + 1);
      }
    });
  };
  walk(walk, *roots, 0);
}

}  // namespace corvan::k5
