#pragma once
// The frame's draw commands grouped by material type: one command list per
// type, in which each material's draw record is followed by the transforms
// and meshes handed in after it. merge joins them (types in name order) for
// the cameras; clear starts the next frame.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backend/device/command_list.hpp"

namespace corvan::backend {

class Material;
class Sampler;
struct MeshWrapper;

class MaterialCommandLists {
 public:
  explicit MaterialCommandLists(std::shared_ptr<Sampler> default_sampler);

  void add_material(const Material& material);
  // Both append to the list of the material added last in this frame. Before
  // the frame's first material they append nothing and return false.
  bool add_mesh(const std::shared_ptr<MeshWrapper>& mesh);
  bool add_instance(const Instance& instance);
  // Logs "Set Skeleton not set in mat commandlist"; skeletons are not drawn.
  void set_skeleton();
  // A list holding every type's commands; never empty as a pointer. It is a
  // list no one else holds: one handed out earlier is refilled only once
  // every other holder has let go of it.
  std::shared_ptr<CommandList> merge();
  // Drops every list and forgets the current type, so nothing of the next
  // frame lands in this frame's material.
  void clear();

  // Lists kept for reuse: enough for the frame being filled, the one whose
  // passes still hold theirs and one more; beyond that a held list is simply
  // not pooled.
  static constexpr std::size_t kPooledLists = 4;

 private:
  // Each type's list is kept across frames and emptied, so a steady frame
  // allocates no lists.
  struct TypeList {
    std::shared_ptr<CommandList> commands;
    bool used = false;
  };

  // A merged list nobody else holds, emptied; a new one when all are held.
  std::shared_ptr<CommandList> free_merged_list();

  std::map<std::string, TypeList, std::less<>> lists;
  std::shared_ptr<Sampler> default_sampler;
  CommandList* current = nullptr;
  // Merged lists of earlier frames, and a type's list handed out as one: the
  // passes of the frame before still hold theirs while the next frame merges.
  std::vector<std::shared_ptr<CommandList>> merged_lists;
};

}  // namespace corvan::backend
