#pragma once
// The scene: the root objects, and one observer told of every add and remove.

#include <memory>
#include <optional>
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
  ~Scene();

  // A new group named "xxx", bound to this scene but not in it.
  std::shared_ptr<IGameObject> create_obj();
  // Whether add_obj looks for a chain of transforms that would come back to
  // one of the object's own (see translation_component.hpp). A builder that
  // refused such chains in the whole tree it builds leaves the walk out: its
  // finished tree holds none, but a tree half built may (a transform shared
  // by a parent and its child, until an object built later takes it).
  enum class Placement { checked, checked_by_builder };

  // Places `object` under `parent` when that is a group, else at the end of
  // the root list; an object already in the scene is moved. Adding an object
  // under itself or one of its own descendants throws std::invalid_argument
  // and changes nothing; so does, unless `placement` says the caller checked
  // it, adding it under a group where the chain of transforms that places
  // one of its own would come back to it.
  void add_obj(const std::shared_ptr<IGameObject>& object, const std::shared_ptr<IGameObject>& parent,
               Placement placement = Placement::checked);
  // Takes the object (and so its subtree) out of every list of the scene
  // that holds it; false when it was in none.
  bool remove_obj(const std::shared_ptr<IGameObject>& object);
  // Takes out every root, as remove_obj on each of them in list order does.
  // When each root is in no other list, the observer hears of the removals
  // once all of them are out.
  void remove_roots();

  std::weak_ptr<scene_::IObjObserver> observer;
  // Changed only by the calls above, which keep track of the lists that hold
  // each object.
  const std::vector<std::shared_ptr<IGameObject>>& roots = roots_;

 private:
  static std::optional<bool> holds_upwards(const IGameObject& object, const IGameObject& group);
  std::optional<bool> reaches(const IGameObject& object) const;
  bool search_and_remove(const std::shared_ptr<IGameObject>& object);

  std::vector<std::shared_ptr<IGameObject>> roots_;
};

}  // namespace corvan::engine
