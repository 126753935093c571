#pragma once
// The typed draw-command stream between the scene side and the passes that draw.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "backend/device/mesh_manager.hpp"
#include "backend/device/sampler_manager.hpp"
#include "backend/device/texture_manager.hpp"

namespace corvan::backend {

// Model transform of the mesh commands that follow: translation x rotation x scale.
struct Instance {
  std::array<float, 3> translation{};
  std::array<float, 3> scale{};
  std::array<float, 4> rotation{};  // unit quaternion x, y, z, w
  friend bool operator==(const Instance&, const Instance&) = default;
};

namespace cmd_list {

enum class CommandKind : std::uint32_t { Mesh = 0, DynamicMesh = 1, Material = 3, Instance = 4 };

struct Mesh {
  std::shared_ptr<backend::Mesh> mesh;
  bool dynamic = false;
};

struct Material {
  std::array<float, 4> ambient{};
  std::array<float, 4> diffuse{};
  std::array<float, 4> specular{};
  float shineness = 1.0f;
  std::array<std::shared_ptr<Texture>, 4> textures;  // ambient, diffuse, specular maps, fourth slot
  std::array<std::shared_ptr<Sampler>, 4> samplers;  // one per texture slot
};

}  // namespace cmd_list

class CommandList {
 public:
  // A cursor over one list; valid while the list exists and does not change.
  class Reader {
   public:
    explicit Reader(const CommandList& list);

    // Commands that `next_kind` has not reached yet.
    std::size_t remaining() const;
    // Throws std::out_of_range "invalid vector subscript" when no command is left.
    cmd_list::CommandKind next_kind();
    // Each throws std::bad_any_cast, without moving, when the payload has another type.
    cmd_list::Mesh next_mesh();
    Instance next_instance();
    cmd_list::Material next_material();

   private:
    template <class T>
    const T& current() const;
    void advance();

    const CommandList* list;
    std::uint32_t index = 0;
    bool taken = true;
  };

  void add_mesh(cmd_list::Mesh&& mesh);
  void add_material(cmd_list::Material&& material);
  void add_instance(const Instance& instance);
  // Appends copies of all of `other`'s commands (materials copied, handles shared).
  void append(const std::shared_ptr<CommandList>& other);
  // Empties the list and releases every payload's handles; the storage is
  // kept, so a list refilled every frame allocates only while it grows.
  void clear();

  Reader begin() const { return Reader(*this); }
  std::size_t size() const { return commands.size(); }

 private:
  // A command's kind and the position of its payload in the store of its type.
  struct Entry {
    cmd_list::CommandKind kind;
    std::uint32_t slot;
  };

  template <class T>
  std::vector<T>& store();
  template <class T>
  const std::vector<T>& store() const;
  template <class T>
  void push(cmd_list::CommandKind kind, T&& payload);

  std::vector<Entry> commands;
  std::vector<cmd_list::Mesh> meshes;
  std::vector<Instance> instances;
  std::vector<cmd_list::Material> materials;
};

}  // namespace corvan::backend
