#pragma once
// Bone sets of an animated object: the renderer hands every bone's world
// transform to the back end with the object's draws.

#include <array>
#include <memory>
#include <vector>

#include "backend/passes/draw_commands.hpp"
#include "engine/scene/component.hpp"

namespace corvan::engine {

class IGameObject;

class SkeletonComponent : public IComponent {
 public:
  // What the back end receives of one bone set: per bone the transform its
  // builder set and the bone's world transform, then the root's transform.
  struct SkeletonRecord {
    std::vector<std::array<backend::SRT, 2>> bones;
    backend::SRT root;
  };

  // One bone object per bone entry of the record, in the same order.
  struct BoneSet {
    std::vector<std::shared_ptr<IGameObject>> bones;
    std::shared_ptr<IGameObject> root;
    SkeletonRecord record;
  };

  std::shared_ptr<IComponent> clone() const override { return std::make_shared<SkeletonComponent>(*this); }

  std::vector<BoneSet> bone_sets;
};

}  // namespace corvan::engine
