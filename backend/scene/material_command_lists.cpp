/*
 * Draw commands go into one list per material type. `current` points at the list of the material
 * added last, so the meshes and instances that follow land after that material's record. merge
 * gathers the frame's commands into one list handed to the caller. It draws from a small pool of
 * merged lists, and a pooled list is reused only once its pool entry is its last holder. clear
 * empties the type lists for the next frame.
 */
#include "backend/scene/material_command_lists.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>

#include "backend/scene/material.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

namespace {
// A colour the material does not set is sent as all zero, alpha included.
std::array<float, 4> colour_or_zero(const std::optional<glm::vec4>& colour) {
  if (!colour) return {0.0f, 0.0f, 0.0f, 0.0f};
  return {colour->r, colour->g, colour->b, colour->a};
}
}  // namespace

MaterialCommandLists::MaterialCommandLists(std::shared_ptr<Sampler> default_sampler_)
    : default_sampler(std::move(default_sampler_)) {}

void MaterialCommandLists::add_material(const Material& material) {
  auto it = lists.find(material.type());
  // A type seen for the first time gets a list that then stays in the map for every later frame.
  if (it == lists.end()) it = lists.emplace(material.type(), TypeList{std::make_shared<CommandList>(), false}).first;
  TypeList& list = it->second;
  list.used = true;

  cmd_list::Material record;
  record.ambient = colour_or_zero(material.ambient());
  record.diffuse = colour_or_zero(material.diffuse());
  record.specular = colour_or_zero(material.specular());
  // A material without shineness is drawn with shineness 1.
  record.shineness = material.shineness().value_or(1.0f);
  const std::array<std::optional<std::shared_ptr<Texture>>, 3> textures = {
      material.ambient_texture(), material.diffuse_texture(), material.specular_texture()};
  // Slots 0, 1 and 2 are ambient, diffuse and specular. A present texture brings the sampler its
  // parameter holds, which may be empty. An absent texture leaves the slot's texture empty and
  // uses the default sampler.
  for (std::size_t slot = 0; slot < textures.size(); ++slot) {
    if (textures[slot]) {
      record.textures[slot] = *textures[slot];
      record.samplers[slot] = material.sampler_for(*textures[slot]);
    } else {
      record.samplers[slot] = default_sampler;
    }
  }
  list.commands->add_material(std::move(record));
  current = list.commands.get();
}

bool MaterialCommandLists::add_mesh(const std::shared_ptr<MeshWrapper>& mesh) {
  if (!current) return false;
  // A null mesh appends nothing but still reports success, since a material is current.
  if (mesh) current->add_mesh(cmd_list::Mesh{mesh->mesh, mesh->flag});
  return true;
}

bool MaterialCommandLists::add_instance(const Instance& instance) {
  if (!current) return false;
  current->add_instance(instance);
  return true;
}

void MaterialCommandLists::set_skeleton() { logger()->error("Set Skeleton not set in mat commandlist"); }

std::shared_ptr<CommandList> MaterialCommandLists::free_merged_list() {
  for (const auto& list : merged_lists) {
    // A count of 1 means only this pool holds the list.
    if (list.use_count() != 1) continue;
    // The other holders' last reads happen before their release of the count.
    std::atomic_thread_fence(std::memory_order_acquire);
    list->clear();
    return list;
  }
  auto made = std::make_shared<CommandList>();
  // When every pooled list is held and the pool is full, the new list is handed out unpooled and
  // is freed once its holders let go.
  if (merged_lists.size() < kPooledLists) merged_lists.push_back(made);
  return made;
}

std::shared_ptr<CommandList> MaterialCommandLists::merge() {
  std::shared_ptr<CommandList> merged = free_merged_list();
  TypeList* only = nullptr;
  std::size_t used = 0;
  for (auto& [type, list] : lists) {
    if (!list.used) continue;
    ++used;
    only = &list;
  }
  // With no used type the merged list goes out empty. With two or more, each used list is appended
  // in the map's name order.
  if (used != 1) {
    for (const auto& [type, list] : lists) {
      if (list.used) merged->append(list.commands);
    }
    return merged;
  }
  // A frame of one material type, the usual one: its list is handed out as
  // it is, and the free list takes its place, rather than every command of
  // the frame being copied once more.
  std::swap(merged, only->commands);
  // The type now owns the emptied free list, and `current` follows it, so further adds this frame
  // go there and not into the list just handed out.
  current = only->commands.get();
  // A pooled list that was swapped into the type is also held by the type, so its use count keeps
  // free_merged_list from handing it out while the type uses it.
  if (merged_lists.size() < kPooledLists &&
      std::find(merged_lists.begin(), merged_lists.end(), merged) == merged_lists.end())
    merged_lists.push_back(merged);
  return merged;
}

void MaterialCommandLists::clear() {
  for (auto& [type, list] : lists) {
    list.commands->clear();
    list.used = false;
  }
  current = nullptr;
}

}  // namespace corvan::backend
