#include "engine/scene/scene.hpp"

#include <algorithm>
#include <deque>
#include <stdexcept>

namespace corvan::engine {

namespace {

bool in_subtree(const IGameObject& top, const IGameObject* wanted) {
  if (&top == wanted) return true;
  for (const auto& child : top.children_view()) {
    if (child && in_subtree(*child, wanted)) return true;
  }
  return false;
}

}  // namespace

Scene::Scene(const std::weak_ptr<scene_::IObjObserver>& observer_in) : observer(observer_in) {}

Scene::~Scene() {
  // A root may outlive the scene, and be placed in another one.
  for (const auto& root : roots_) {
    if (root) root->unlisted();
  }
}

std::shared_ptr<IGameObject> Scene::create_obj() {
  return std::make_shared<GroupObject>([this]() -> Scene& { return *this; });
}

// Whether `group` is `object` or lies in its subtree, answered from the group
// upwards through the one list that holds each object on the way; empty where
// that list is not known.
std::optional<bool> Scene::holds_upwards(const IGameObject& object, const IGameObject& group) {
  for (const IGameObject* at = &group;; at = at->listing_.group) {
    if (at == &object) return true;
    const IGameObject::Listing& listing = at->listing_;
    if (listing.entries == 0) return false;
    if (listing.entries > 1 || (!listing.scene && !listing.group)) return std::nullopt;
    if (!listing.group) return false;
  }
}

// Whether the search of remove_obj, from the roots down through every
// group's children, comes upon the object; empty where a list on the way up
// is not known. A scene's lists hold no cycle, so the walk up ends.
std::optional<bool> Scene::reaches(const IGameObject& object) const {
  for (const IGameObject* at = &object;; at = at->listing_.group) {
    const IGameObject::Listing& listing = at->listing_;
    if (listing.entries == 0) return false;
    if (listing.entries > 1 || (!listing.scene && !listing.group)) return std::nullopt;
    if (listing.scene) return listing.scene == this;
  }
}

void Scene::add_obj(const std::shared_ptr<IGameObject>& object_in, const std::shared_ptr<IGameObject>& parent,
                    Placement placement) {
  // The caller may pass an entry of a list this call changes.
  const auto object = object_in;
  auto* group = dynamic_cast<GroupObject*>(parent.get());
  // A group placed under its own subtree would own itself and make every
  // walk of the scene endless. The subtree is walked only where the lists
  // above the group do not tell.
  if (group) {
    const std::optional<bool> above = holds_upwards(*object, *group);
    if (above ? *above : in_subtree(*object, group)) throw std::invalid_argument("Object cannot be added under itself");
    if (placement == Placement::checked) group->check_placement(*object);
  }
  remove_obj(object);
  if (group) {
    group->attach_child(object);
  } else {
    roots_.push_back(object);
    if (object) object->listed_in(this, nullptr);
  }
  if (const auto watcher = observer.lock()) watcher->on_add(object);
}

bool Scene::remove_obj(const std::shared_ptr<IGameObject>& object_in) {
  const auto object = object_in;
  const std::optional<bool> reached = object ? reaches(*object) : std::nullopt;
  if (!reached) return search_and_remove(object);
  if (!*reached) return false;
  // The one entry that holds the object, in a list the search would come to.
  auto& list = object->listing_.group ? object->listing_.group->children_ : roots_;
  const auto hit = std::find(list.begin(), list.end(), object);
  if (hit == list.end()) return search_and_remove(object);
  list.erase(hit);
  object->unlisted();
  if (const auto watcher = observer.lock()) watcher->on_remove(object);
  return true;
}

// Where the lists that hold the object are not known: every list the scene
// reaches is searched, breadth-first, and loses its first entry of it.
bool Scene::search_and_remove(const std::shared_ptr<IGameObject>& object) {
  bool found = false;
  std::deque<std::vector<std::shared_ptr<IGameObject>>*> lists{&roots_};
  while (!lists.empty()) {
    auto& list = *lists.front();
    lists.pop_front();
    const auto hit = std::find(list.begin(), list.end(), object);
    if (hit != list.end()) {
      list.erase(hit);
      if (object) object->unlisted();
      found = true;
    }
    for (const auto& entry : list) {
      // An object without children adds no list to search.
      if (!entry || entry->children_view().empty()) continue;
      if (auto* group = dynamic_cast<GroupObject*>(entry.get())) lists.push_back(&group->children_);
    }
  }
  if (found) {
    if (const auto watcher = observer.lock()) watcher->on_remove(object);
  }
  return found;
}

void Scene::remove_roots() {
  const bool only_here = std::all_of(roots_.begin(), roots_.end(), [this](const auto& root) {
    return root && root->listing_.entries == 1 && root->listing_.scene == this;
  });
  if (!only_here) {
    const auto roots_before = roots_;
    for (const auto& root : roots_before) remove_obj(root);
    return;
  }
  // Taken out one at a time from the front, a long list would be moved up
  // once for every root.
  std::vector<std::shared_ptr<IGameObject>> taken;
  taken.swap(roots_);
  for (const auto& root : taken) root->unlisted();
  for (const auto& root : taken) {
    if (const auto watcher = observer.lock()) watcher->on_remove(root);
  }
}

}  // namespace corvan::engine
