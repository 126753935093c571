#pragma once
// Scene queries: the objects (PackObj) or component tuples (PackTuple) of
// every object that carries a component of each given type, in depth-first
// pre-order of the scene tree.

#include <memory>
#include <tuple>
#include <vector>

#include "engine/scene/scene.hpp"

namespace corvan::engine {

namespace scene_query {

// Whether `object` holds a component converting to every type of Ts.
template <class... Ts>
bool qualifies(const IGameObject& object) {
  const ComponentService& service = *object.get_components();
  return (service.has_component<Ts>() && ...);
}

// Calls `visit` for every object of the tree below `list`, each object
// before its children and a whole subtree before the next sibling.
template <class Visit>
void walk(std::span<const std::shared_ptr<IGameObject>> list, Visit& visit) {
  for (const auto& object : list) {
    visit(object);
    walk(object->children_view(), visit);
  }
}

}  // namespace scene_query

// A tuple holds, per type, the first component of exactly that type; an
// object that qualifies only through a derived component gets that one.
template <class... Ts>
struct PackTuple {
  using Element = std::tuple<std::shared_ptr<Ts>...>;
  using List = std::vector<Element>;

  // Appends to `out` rather than returning, so a caller can reuse a list.
  static void query_into(Scene& scene, List& out) {
    auto visit = [&out](const std::shared_ptr<IGameObject>& object) {
      if (!scene_query::qualifies<Ts...>(*object)) return;
      const ComponentService& service = *object->get_components();
      out.emplace_back(service.find_component<Ts>()...);
    };
    scene_query::walk(scene.roots, visit);
  }
  static List query(Scene& scene) {
    List result;
    query_into(scene, result);
    return result;
  }
};

template <class... Ts>
struct PackObj {
  using Element = std::shared_ptr<IGameObject>;
  using List = std::vector<Element>;

  static void query_into(Scene& scene, List& out) {
    auto visit = [&out](const std::shared_ptr<IGameObject>& object) {
      if (scene_query::qualifies<Ts...>(*object)) out.push_back(object);
    };
    scene_query::walk(scene.roots, visit);
  }
  static List query(Scene& scene) {
    List result;
    query_into(scene, result);
    return result;
  }
};

}  // namespace corvan::engine
