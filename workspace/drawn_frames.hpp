#pragma once
// What the frames take once they draw a saved set, worked out from its
// documents the way the render system draws the scene they make: every
// object of master.json that holds a graphics, a material, a mesh and a
// transform component (the first of each kind it lists, whether other
// objects list the same one or not) hands over as many passes as its longer
// list of materials and meshes, and every camera, the editor's own too,
// draws all of them in its ambient pass and again in the pass of each spot
// light (backend::record_memory::frames tells what that takes).
//
// What is read of the documents is kept in a few flat lists, a few bytes
// for each value of theirs that matters here, so that a save can let go of
// each document as soon as its text is made; a load counts them among what
// it makes of each document (scene_bytes, components_bytes, meshes_bytes).

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <utility>
#include <vector>

namespace corvan::k5 {

class DrawnFrames {
 public:
  // The objects of master.json, in the order the scene walks them, with the
  // positions of components.json each lists.
  void read_scene(const nlohmann::json& master);
  // What each position of components.json holds.
  void read_components(const nlohmann::json& components);
  // The triangles of each mesh of mesh_points.json, by position.
  void read_meshes(const nlohmann::json& meshes);
  void set_mesh_triangles(std::vector<std::uint64_t> triangles) { triangles_ = std::move(triangles); }
  // What each read takes from the process's memory, for the document given.
  static std::uint64_t scene_bytes(const nlohmann::json& master);
  static std::uint64_t components_bytes(const nlohmann::json& components);
  static std::uint64_t meshes_bytes(std::uint64_t meshes);

  // What the frames keep and take: `components` as if each drawn component
  // were drawn only by the first object that lists it (what components.json
  // brings), `scene` as every object that lists it draws it (what master.json
  // brings beside); the second is never less than the first. Worked out in
  // a time that grows with the objects and the lists' entries, not with how
  // often the objects draw them.
  struct Charge {
    std::uint64_t components = 0;
    std::uint64_t scene = 0;
  };
  Charge charge() const;

  // The memory what was read takes.
  std::uint64_t bytes() const;

 private:
  struct Counts;
  static Counts scene_counts(const nlohmann::json& master);
  static Counts components_counts(const nlohmann::json& components);

  enum class Kind : std::uint8_t { other, graphics, transform, mesh, material, camera, spot_light };
  struct Component {
    Kind kind = Kind::other;
    // A mesh's or material's list in `lists_`; a transform's placement key.
    std::uint64_t first = 0;
    std::uint32_t count = 0;
  };
  struct Object {
    std::uint32_t parent = 0;  // its position in `objects_` + 1; 0 for a root
    std::uint32_t first = 0;   // its positions in `listed_`
    std::uint32_t count = 0;
  };

  std::vector<Object> objects_;
  std::vector<std::uint32_t> listed_;
  std::vector<Component> components_;
  std::vector<std::uint32_t> lists_;
  // Beside each entry of `lists_`: how many entries of its list up to it
  // differ from the one before them.
  std::vector<std::uint32_t> changes_;
  std::vector<std::uint64_t> triangles_;
};

}  // namespace corvan::k5
