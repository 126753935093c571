#pragma once
// The scene: the root objects, and one observer told of every add and remove.

#include <memory>
#include <vector>

#include "engine/scene/game_object.hpp"

namespace corvan::engine {

namespace scene_ {
class IObjObserver {
 public:
  virtual ~IObjObserver() = default;
  virtual void on_add(const std::shared_ptr<IGameObject>& /*object*/) {}
  virtual void on_remove(const std::shared_ptr<IGameObject>& /*object*/) {}
};
}  // namespace scene_

class Scene {
 public:
  explicit Scene(const std::weak_ptr<scene_::IObjObserver>& observer);
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // A new group named "xxx", bound to this scene but not in it.
  std::shared_ptr<IGameObject> create_obj();
  // Places `object` under `parent` when that is a group, else at the end of
  // the root list; an object already in the scene is moved. Adding an object
  // under itself or one of its own descendants throws std::invalid_argument
  // and changes nothing.
  void add_obj(const std::shared_ptr<IGameObject>& object, const std::shared_ptr<IGameObject>& parent);
  // Takes the object (and so its subtree) out of every list of the scene
  // that holds it; false when it was in none.
  bool remove_obj(const std::shared_ptr<IGameObject>& object);

  std::weak_ptr<scene_::IObjObserver> observer;
  std::vector<std::shared_ptr<IGameObject>> roots;
};

}  // namespace corvan::engine
