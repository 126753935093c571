#pragma once
// Game objects: named scene nodes that each own one component service and
// know their parent. Every object is a group that owns an ordered child list.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/scene/component_service.hpp"

namespace corvan::engine {

class Scene;
class GroupObject;

using SceneHandle = std::function<Scene&()>;
using GameObjectPtr = std::shared_ptr<IGameObject>;

class IGameObject : public std::enable_shared_from_this<IGameObject> {
 public:
  explicit IGameObject(const SceneHandle& scene);
  IGameObject(const IGameObject&) = delete;
  IGameObject& operator=(const IGameObject&) = delete;
  virtual ~IGameObject();

  // A deep copy that is not in the scene: clones of the components and of
  // the children, the same parent link, scene handle and name.
  virtual std::shared_ptr<IGameObject> clone() = 0;
  // A copy of the child list (empty for an object without children).
  virtual std::vector<std::shared_ptr<IGameObject>> get_children();
  // The child list itself, for walks that must not copy it.
  virtual std::span<const std::shared_ptr<IGameObject>> children_view() const { return {}; }

  ComponentService::Store::iterator add_component(std::shared_ptr<IComponent> component);
  // Adds a default-made T and returns the very component stored.
  template <class T>
  std::shared_ptr<T> add_component() {
    auto component = std::make_shared<T>();
    add_component(std::shared_ptr<IComponent>(component));
    return component;
  }
  template <class T>
  std::shared_ptr<T> get_component() const {
    return components_->get_component<T>();
  }
  template <class T>
  std::vector<std::shared_ptr<T>> collect_components() const {
    return components_->collect_components<T>();
  }

  // Never null.
  ComponentService* get_components() const { return components_.get(); }

  const std::string& get_name() const { return name_; }
  void set_name(const std::string& name) { name_ = name; }

  // The group holding this object as a child; empty for an object that was
  // never added under a group. Only GroupObject::add_child changes it.
  std::weak_ptr<IGameObject> get_parent() const { return parent_; }
  const SceneHandle& scene_handle() const { return scene_; }

 protected:
  struct CloneTag {};
  // The copying form used by clone: same parent link, scene handle and name,
  // and a service holding clones of the source's components.
  IGameObject(const IGameObject& source, CloneTag);

 private:
  friend class GroupObject;
  friend class Scene;
  ComponentService::OwnerQuery owner_query();

  // The lists that hold the object, a scene's roots or a group's children,
  // kept so that a scene finds an object without searching every list.
  // `entries` counts the entries that hold it; while that is one, `scene` or
  // `group` names their list, unless the count came down to one from more,
  // when which list is left is not known and both are null.
  struct Listing {
    std::size_t entries = 0;
    const Scene* scene = nullptr;
    GroupObject* group = nullptr;
  };
  void listed_in(const Scene* scene, GroupObject* group);
  void unlisted();

  std::weak_ptr<IGameObject> parent_;
  std::shared_ptr<ComponentService> components_;
  SceneHandle scene_;
  std::string name_ = "xxx";
  Listing listing_;
};

class GroupObject : public IGameObject {
 public:
  explicit GroupObject(const SceneHandle& scene);
  ~GroupObject() override;

  // Appends the child and makes this group its parent. Throws
  // std::bad_weak_ptr when the group is not owned by a shared pointer, and
  // std::invalid_argument, changing nothing, where the chain of transforms
  // that places one of the child's own would then come back to it (see
  // translation_component.hpp).
  void add_child(const std::shared_ptr<IGameObject>& child);

  std::shared_ptr<IGameObject> clone() override;
  std::vector<std::shared_ptr<IGameObject>> get_children() override { return children_; }
  std::span<const std::shared_ptr<IGameObject>> children_view() const override { return children_; }

 private:
  friend class Scene;
  GroupObject(const GroupObject& source, CloneTag);
  // The throw of add_child where the child's placement would loop.
  void check_placement(const IGameObject& child) const;
  // add_child for a caller that has checked the placement itself.
  void attach_child(const std::shared_ptr<IGameObject>& child);

  std::vector<std::shared_ptr<IGameObject>> children_;
};

}  // namespace corvan::engine
