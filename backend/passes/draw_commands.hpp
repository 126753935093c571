#pragma once
// The draw list of the flat-colour overlay pass: transforms, colours and
// meshes in draw order, each handed to the handler of its kind.

#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <variant>
#include <vector>

namespace corvan::backend {

class Mesh;

// A transform in three parts: translation, scale, rotation (stored x, y, z, w).
struct SRT {
  glm::vec3 position{0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f, 1.0f, 1.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

namespace draw_cmds {
// The colour of the meshes that follow: r, g, b, a.
struct Material {
  glm::vec4 color{0.0f, 0.0f, 0.0f, 0.0f};
};
// One mesh drawn with the colour and transform in effect; `flag` travels with it.
struct Mesh {
  std::shared_ptr<backend::Mesh> mesh;
  bool flag = false;
};
}  // namespace draw_cmds

struct CmdData {
  using Command = std::variant<SRT, draw_cmds::Material, draw_cmds::Mesh>;

  std::vector<Command> commands;
  std::function<void(SRT&&)> on_srt;
  std::function<void(draw_cmds::Material&&)> on_material;
  std::function<void(draw_cmds::Mesh&&)> on_mesh;

  // Hands every command, in order, to its handler, then empties the list.
  // Throws std::bad_function_call for a command whose handler is empty.
  void dispatch();
};

}  // namespace corvan::backend
