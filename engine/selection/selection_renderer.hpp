#pragma once
// The drawing half of the selection filter: the selected object's outline,
// its axis gizmo, and the gizmo's image blended over the view.

#include <memory>

#include "backend/graph/texture_copy_pass.hpp"
#include "backend/passes/draw_pass.hpp"
#include "engine/selection/axis_gizmo.hpp"

namespace corvan::engine {

class IGameObject;

class SelectionRenderer {
 public:
  explicit SelectionRenderer(backend::Device* device);

  // Outline and gizmo of the selection into the target colour image.
  void process(const backend::Camera& camera, const utils::ImgSize& view);
  // The outline of `object`: its meshes 5 % larger, translucent green.
  static void record_outline(backend::CmdData& commands, const IGameObject& object);

  void set_targets(const std::shared_ptr<backend::Texture>& colour, const std::shared_ptr<backend::Texture>& depth);

  backend::draw::DrawPass outline_pass;
  backend::Device* device;
  AxisGizmo gizmo;
  std::shared_ptr<backend::Texture> target_colour;
  std::shared_ptr<backend::Texture> target_depth;
  std::unique_ptr<backend::tex_utils::TextureCopyPass> copy_pass;
  std::weak_ptr<IGameObject> selection;
};

}  // namespace corvan::engine
