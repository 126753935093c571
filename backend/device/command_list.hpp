#pragma once
// The typed draw-command stream between the scene side and the passes that draw.

#include <any>
#include <array>
#include <cstdint>
#include <list>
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
    std::list<std::any>::const_iterator position;
    std::list<std::any>::const_iterator end;
    bool taken = true;
  };

  void add_mesh(cmd_list::Mesh&& mesh);
  void add_material(cmd_list::Material&& material);
  void add_instance(const Instance& instance);
  // Appends copies of all of `other`'s commands (materials copied, handles shared).
  void append(const std::shared_ptr<CommandList>& other);
  void clear();

  Reader begin() const { return Reader(*this); }
  std::size_t size() const { return kinds.size(); }

 private:
  void push(cmd_list::CommandKind kind, std::any&& payload);

  std::vector<cmd_list::CommandKind> kinds;
  std::list<std::any> payloads;
};

}  // namespace corvan::backend
