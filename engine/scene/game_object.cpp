#include "engine/scene/game_object.hpp"

#include <spdlog/spdlog.h>

#include <stdexcept>

#include "engine/components/translation_component.hpp"
#include "engine/scene/logger.hpp"
#include "foundation/quoted.hpp"

namespace corvan::engine {

ComponentService::OwnerQuery IGameObject::owner_query() {
  // The object is not yet owned while it is being built, so the link is
  // taken when asked. The destructor replaces the query before the object
  // goes, so a service that outlives it never reaches a dead object.
  return [this] { return weak_from_this(); };
}

IGameObject::IGameObject(const SceneHandle& scene)
    : components_(std::make_shared<ComponentService>(owner_query())), scene_(scene) {}

IGameObject::IGameObject(const IGameObject& source, CloneTag)
    : parent_(source.parent_),
      components_(std::make_shared<ComponentService>(owner_query(), *source.components_)),
      scene_(source.scene_),
      name_(source.name_) {}

IGameObject::~IGameObject() {
  logger()->info("IGame Obj Destruct {}", name_);
  components_->set_owner_query([] { return std::weak_ptr<IGameObject>(); });
}

std::vector<std::shared_ptr<IGameObject>> IGameObject::get_children() { return {}; }

void IGameObject::listed_in(const Scene* scene, GroupObject* group) {
  ++listing_.entries;
  const bool only = listing_.entries == 1;
  listing_.scene = only ? scene : nullptr;
  listing_.group = only ? group : nullptr;
}

void IGameObject::unlisted() {
  --listing_.entries;
  listing_.scene = nullptr;
  listing_.group = nullptr;
}

ComponentService::Store::iterator IGameObject::add_component(std::shared_ptr<IComponent> component) {
  return components_->add_component(std::move(component));
}

GroupObject::GroupObject(const SceneHandle& scene) : IGameObject(scene) {}

GroupObject::GroupObject(const GroupObject& source, CloneTag tag) : IGameObject(source, tag) {}

GroupObject::~GroupObject() {
  logger()->info("Group Obj Destruct {}", utils::quoted_excerpt(get_name()));
  // A child may outlive its group, and be placed elsewhere later.
  for (const auto& child : children_) {
    if (child) child->unlisted();
  }
  children_.clear();
}

void GroupObject::add_child(const std::shared_ptr<IGameObject>& child) {
  check_placement(*child);
  attach_child(child);
}

void GroupObject::check_placement(const IGameObject& child) const {
  if (placement_loops_under(child, *this))
    throw std::invalid_argument("Object cannot be added where the transforms that place it lead back to its own");
}

void GroupObject::attach_child(const std::shared_ptr<IGameObject>& child) {
  children_.push_back(child);
  child->listed_in(nullptr, this);
  child->parent_ = shared_from_this();
}

std::shared_ptr<IGameObject> GroupObject::clone() {
  auto copy = std::shared_ptr<GroupObject>(new GroupObject(*this, CloneTag{}));
  copy->children_.reserve(children_.size());
  // The clones' transforms are new ones, which no chain outside the copy
  // reaches: nothing the copy places comes back to itself.
  for (const auto& child : children_) copy->attach_child(child->clone());
  return copy;
}

}  // namespace corvan::engine
