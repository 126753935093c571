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

std::shared_ptr<IGameObject> Scene::create_obj() {
  return std::make_shared<GroupObject>([this]() -> Scene& { return *this; });
}

void Scene::add_obj(const std::shared_ptr<IGameObject>& object_in, const std::shared_ptr<IGameObject>& parent) {
  // The caller may pass an entry of a list this call changes.
  const auto object = object_in;
  auto* group = dynamic_cast<GroupObject*>(parent.get());
  // A group placed under its own subtree would own itself and make every
  // walk of the scene endless.
  if (group && in_subtree(*object, group)) throw std::invalid_argument("Object cannot be added under itself");
  remove_obj(object);
  if (group) {
    group->add_child(object);
  } else {
    roots.push_back(object);
  }
  if (const auto watcher = observer.lock()) watcher->on_add(object);
}

bool Scene::remove_obj(const std::shared_ptr<IGameObject>& object_in) {
  const auto object = object_in;
  bool found = false;
  std::deque<std::vector<std::shared_ptr<IGameObject>>*> lists{&roots};
  while (!lists.empty()) {
    auto& list = *lists.front();
    lists.pop_front();
    const auto hit = std::find(list.begin(), list.end(), object);
    if (hit != list.end()) {
      list.erase(hit);
      found = true;
    }
    for (const auto& entry : list) {
      if (auto* group = dynamic_cast<GroupObject*>(entry.get())) lists.push_back(&group->children_);
    }
  }
  if (found) {
    if (const auto watcher = observer.lock()) watcher->on_remove(object);
  }
  return found;
}

}  // namespace corvan::engine
