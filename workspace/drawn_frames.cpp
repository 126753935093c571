#include "workspace/drawn_frames.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "backend/scene/record_memory.hpp"
#include "foundation/heap_block.hpp"
#include "platform/driver_pacing.hpp"
#include "workspace/component_serializers.hpp"
#include "workspace/json_values.hpp"
#include "workspace/scene_objects.hpp"

namespace corvan::k5 {

namespace {

using nlohmann::json;
using namespace json_values;

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// Far past any budget, and far from wrapping when added to.
constexpr std::uint64_t kSumCap = std::uint64_t{1} << 62;

// A list's length as the lists' positions count it; a scene or a list
// longer than that is refused before the frames are worked out.
std::uint32_t narrow(std::size_t count) {
  if (count > kNone) throw std::length_error("Too many objects or list entries to draw");
  return static_cast<std::uint32_t>(count);
}

}  // namespace

// The entries of the two lists each read fills, each reserved whole.
struct DrawnFrames::Counts {
  std::uint64_t records = 0;
  std::uint64_t positions = 0;
};

namespace {

// The positions an object lists that a store could have; another is skipped,
// as the load skips it.
template <class Visit>
void visit_listed(const json& object, Visit&& visit) {
  const json* components = optional(object, "Components");
  if (!components) return;
  visit_elements(*components, [&](const json& entry) {
    std::uint32_t position = 0;
    try {
      position = read_index(entry);
    } catch (const std::out_of_range&) {
      return;
    }
    visit(position);
  });
}

// The records and, in `lists` lists beside them, the positions.
template <class Record>
std::uint64_t reserved_bytes(std::uint64_t records, std::uint64_t positions, std::uint64_t lists) {
  return (records ? utils::heap_block_bytes(records * sizeof(Record)) : 0) +
         (positions ? lists * utils::heap_block_bytes(positions * sizeof(std::uint32_t)) : 0);
}

}  // namespace

DrawnFrames::Counts DrawnFrames::scene_counts(const json& master) {
  Counts counts;
  walk_scene_objects(master, [&](const json& object, std::uint64_t, std::uint64_t) {
    ++counts.records;
    visit_listed(object, [&](std::uint32_t) { ++counts.positions; });
  });
  return counts;
}

DrawnFrames::Counts DrawnFrames::components_counts(const json& components) {
  Counts counts;
  const json* list = optional(components, "Components");
  if (!list) return counts;
  visit_elements(*list, [&](const json& element) {
    ++counts.records;
    const std::string_view key = optional_string(element, "key");
    const json* data = optional(element, "data");
    if (!data || (key != MeshLoaderSaver::kName && key != MaterialLoaderSaver::kName)) return;
    counts.positions +=
        key == MeshLoaderSaver::kName ? MeshLoaderSaver::mesh_count(*data) : MaterialLoaderSaver::material_count(*data);
  });
  return counts;
}

std::uint64_t DrawnFrames::scene_bytes(const json& master) {
  const Counts counts = scene_counts(master);
  return reserved_bytes<Object>(counts.records, counts.positions, 1);
}

std::uint64_t DrawnFrames::components_bytes(const json& components) {
  const Counts counts = components_counts(components);
  return reserved_bytes<Component>(counts.records, counts.positions, 2);
}

std::uint64_t DrawnFrames::meshes_bytes(std::uint64_t meshes) {
  return meshes ? utils::heap_block_bytes(meshes * sizeof(std::uint64_t)) : 0;
}

void DrawnFrames::read_scene(const json& master) {
  const Counts counts = scene_counts(master);
  objects_.clear();
  listed_.clear();
  objects_.reserve(counts.records);
  listed_.reserve(counts.positions);
  walk_scene_objects(master, [&](const json& element, std::uint64_t, std::uint64_t parent) {
    Object object;
    object.parent = narrow(parent);
    object.first = narrow(listed_.size());
    visit_listed(element, [&](std::uint32_t position) { listed_.push_back(position); });
    object.count = narrow(listed_.size() - object.first);
    objects_.push_back(object);
  });
}

void DrawnFrames::read_components(const json& components) {
  const Counts counts = components_counts(components);
  components_.clear();
  lists_.clear();
  changes_.clear();
  components_.reserve(counts.records);
  lists_.reserve(counts.positions);
  changes_.reserve(counts.positions);
  const json* list = optional(components, "Components");
  if (!list) return;
  visit_elements(*list, [&](const json& element) {
    Component component;
    const std::string_view key = optional_string(element, "key");
    const json* data = optional(element, "data");
    if (data) {
      if (key == GraphicsLoaderSaver::kName) {
        component.kind = Kind::graphics;
      } else if (key == TranslationLoaderSaver::kName) {
        component.kind = Kind::transform;
        component.first = TranslationLoaderSaver::placement_digest(*data);
      } else if (key == MeshLoaderSaver::kName || key == MaterialLoaderSaver::kName) {
        const bool mesh = key == MeshLoaderSaver::kName;
        component.kind = mesh ? Kind::mesh : Kind::material;
        component.first = lists_.size();
        if (mesh) {
          MeshLoaderSaver::mesh_positions(*data, lists_);
        } else {
          MaterialLoaderSaver::material_positions(*data, lists_);
        }
        component.count = narrow(lists_.size() - component.first);
        for (std::uint32_t i = 0; i < component.count; ++i) {
          const std::size_t at = component.first + i;
          changes_.push_back((i == 0 ? 0 : changes_.back()) + (i != 0 && lists_[at] != lists_[at - 1] ? 1 : 0));
        }
      } else if (key == CameraCompLoadSave::kName) {
        component.kind = Kind::camera;
      } else if (key == LightLoaderSaver::kName && LightLoaderSaver::is_spot(*data)) {
        component.kind = Kind::spot_light;
      }
    }
    components_.push_back(component);
  });
}

void DrawnFrames::read_meshes(const json& meshes) {
  triangles_.clear();
  const json* list = optional(meshes, "Meshes");
  if (!list) return;
  triangles_.reserve(element_count(*list));
  visit_elements(*list, [&](const json& entry) {
    const json* points = optional(entry, "Points");
    const json* indices = points ? optional(*points, "Indices") : nullptr;
    const json* vertices = points ? optional(*points, "Vertices") : nullptr;
    // A mesh without indices draws its vertices three by three.
    triangles_.push_back(indices ? element_count(*indices) : vertices ? element_count(*vertices) / 3 : 0);
  });
}

std::uint64_t DrawnFrames::bytes() const {
  return reserved_bytes<Object>(objects_.capacity(), listed_.capacity(), 1) +
         reserved_bytes<Component>(components_.capacity(), lists_.capacity(), 2) + meshes_bytes(triangles_.capacity());
}

DrawnFrames::Charge DrawnFrames::charge() const {
  // Sums that stay at the top rather than wrap, for a set no load could take.
  const auto add = [](std::uint64_t& sum, std::uint64_t bytes) {
    sum = bytes > kSumCap - std::min(sum, kSumCap) ? kSumCap : sum + bytes;
  };
  const auto times = [](std::uint64_t count, std::uint64_t bytes) {
    return bytes != 0 && count > kSumCap / bytes ? kSumCap : count * bytes;
  };
  // The cameras and spot lights the objects hold, each once; the editor's
  // own camera draws too.
  std::unordered_set<std::uint32_t> cameras;
  std::unordered_set<std::uint32_t> spot_lights;
  for (const std::uint32_t position : listed_) {
    if (position >= components_.size()) continue;
    const Kind kind = components_[position].kind;
    if (kind == Kind::camera) cameras.insert(position);
    if (kind == Kind::spot_light) spot_lights.insert(position);
  }

  // What a mesh list draws, worked out the first time an object draws it:
  // the triangles of all its draws and of its largest one.
  struct MeshList {
    std::uint64_t triangles = 0;
    std::uint64_t largest = 0;
  };
  std::unordered_map<std::uint32_t, MeshList> mesh_lists;
  std::unordered_set<std::uint32_t> meshes;
  const auto mesh_list = [&](std::uint32_t position) -> const MeshList& {
    const auto [found, made] = mesh_lists.try_emplace(position);
    if (!made) return found->second;
    const Component& list = components_[position];
    for (std::uint32_t i = 0; i < list.count; ++i) {
      const std::uint32_t mesh = lists_[list.first + i];
      const std::uint64_t triangles = mesh < triangles_.size() ? triangles_[mesh] : 0;
      add(found->second.triangles, triangles);
      found->second.largest = std::max(found->second.largest, triangles);
      meshes.insert(mesh);
    }
    return found->second;
  };
  // The entries of a list before its entry `end` that differ from the one
  // before them.
  const auto changes = [&](const Component& list, std::uint32_t end) -> std::uint64_t {
    end = std::min(end, list.count);
    return end == 0 ? 0 : changes_[list.first + end - 1];
  };

  // The frame's draw commands in the order the objects hand them over, once
  // with the objects that draw a mesh component an object before them drew
  // already left out, once with all. An object hands over, pass after pass,
  // the next entry of its material list, its placement and the next entry
  // of its mesh list, as long as either has one.
  struct Walk {
    backend::record_memory::DrawnShape shape;
    std::uint32_t material = kNone;
    std::uint64_t placement = 0;
    bool placed = false;
    std::uint32_t mesh = kNone;
    // What changed since the last draw, of what makes the software
    // rasteriser copy the pixel stage's state (see platform::driver_draw_bytes).
    bool material_changed = true;
    bool placement_changed = true;
    bool mesh_changed = true;
  };
  Walk walks[2];
  std::unordered_set<std::uint32_t> drawn_mesh_components;
  // Each object's world placement, as a digest of its own and its parents'.
  std::vector<std::uint64_t> placements(objects_.size(), 0);
  for (std::size_t o = 0; o < objects_.size(); ++o) {
    const Object& object = objects_[o];
    // The first component of each kind the object lists, as the scene finds
    // it, by Kind.
    std::array<std::uint32_t, static_cast<std::size_t>(Kind::material) + 1> first;
    first.fill(kNone);
    for (std::uint32_t i = 0; i < object.count; ++i) {
      const std::uint32_t position = listed_[object.first + i];
      if (position >= components_.size()) continue;
      const auto kind = static_cast<std::size_t>(components_[position].kind);
      if (kind < first.size() && first[kind] == kNone) first[kind] = position;
    }
    const std::uint32_t graphics = first[static_cast<std::size_t>(Kind::graphics)];
    const std::uint32_t transform = first[static_cast<std::size_t>(Kind::transform)];
    const std::uint32_t mesh = first[static_cast<std::size_t>(Kind::mesh)];
    const std::uint32_t material = first[static_cast<std::size_t>(Kind::material)];
    const std::uint64_t parent_placement = object.parent != 0 ? placements[object.parent - 1] : 0;
    placements[o] =
        transform == kNone ? parent_placement : (parent_placement ^ components_[transform].first) * 0x100000001b3u + 1;
    if (graphics == kNone || transform == kNone || mesh == kNone || material == kNone) continue;
    const Component& meshes_listed = components_[mesh];
    const Component& materials = components_[material];
    // Without a material of its own an object with meshes is not drawn.
    if (materials.count == 0) continue;
    const bool first_to_draw = drawn_mesh_components.insert(mesh).second;
    const MeshList& drawn = mesh_list(mesh);
    const std::uint32_t m = materials.count;
    const std::uint32_t e = meshes_listed.count;
    for (Walk& walk : walks) {
      if (&walk == &walks[0] && !first_to_draw) continue;
      backend::record_memory::DrawnShape& shape = walk.shape;
      const bool material_changes = lists_[materials.first] != walk.material;
      const bool placement_changes = !walk.placed || placements[o] != walk.placement;
      add(shape.materials, m);
      add(shape.material_changes, (material_changes ? 1 : 0) + changes(materials, m));
      add(shape.placements, std::max(m, e));
      add(shape.placement_changes, placement_changes ? 1 : 0);
      walk.material = lists_[materials.first + m - 1];
      walk.placement = placements[o];
      walk.placed = true;
      if (e == 0) {
        walk.material_changed |= material_changes || changes(materials, m) != 0;
        walk.placement_changed |= placement_changes;
        continue;
      }
      const bool mesh_changes = lists_[meshes_listed.first] != walk.mesh;
      add(shape.draws, e);
      add(shape.mesh_changes, (mesh_changes ? 1 : 0) + changes(meshes_listed, e));
      // The first draw copies the pixel stage's state where its material, or
      // its placement and mesh, changed since the last draw; each later one
      // where the material it follows differs from the one before.
      const bool first_copies = walk.material_changed || material_changes ||
                                ((walk.placement_changed || placement_changes) && (walk.mesh_changed || mesh_changes));
      const std::uint64_t copies = (first_copies ? 1 : 0) + changes(materials, std::min(m, e));
      add(shape.driver_bytes, times(drawn.triangles, platform::kDriverTriangleBytes));
      add(shape.driver_bytes, times(copies, platform::kDriverStateBytes));
      shape.largest_driver_draw =
          std::max(shape.largest_driver_draw, platform::driver_draw_bytes(true, 3 * drawn.largest));
      walk.mesh = lists_[meshes_listed.first + e - 1];
      // Material entries past the last draw change what the next draw draws with.
      walk.material_changed = changes(materials, m) != changes(materials, e);
      walk.placement_changed = walk.mesh_changed = false;
    }
  }
  Charge charge;
  std::uint64_t* const charged[2] = {&charge.components, &charge.scene};
  for (int w = 0; w < 2; ++w) {
    backend::record_memory::DrawnShape& shape = walks[w].shape;
    shape.cameras = 1 + cameras.size();
    shape.spot_lights = spot_lights.size();
    shape.meshes = meshes.size();
    *charged[w] = backend::record_memory::frames(shape);
  }
  charge.scene = std::max(charge.scene, charge.components);
  return charge;
}

}  // namespace corvan::k5
