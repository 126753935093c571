#include "workspace/scene_serializer.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "engine/actions/action_component.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/light_component.hpp"
#include "engine/components/pipe_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/skybox_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/components/video_player_component.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/heap_block.hpp"
#include "foundation/quoted.hpp"
#include "workspace/component_store.hpp"
#include "workspace/json_guard.hpp"
#include "workspace/json_values.hpp"
#include "workspace/scene_objects.hpp"

namespace corvan::k5 {

namespace {

using nlohmann::json;
using namespace json_values;

// The order in which an object lists its components. The engine has no
// media-audio component, so none is collected.
const std::array<std::type_index, 12> kComponentOrder{
    std::type_index(typeid(engine::TranslationComponent)), std::type_index(typeid(engine::MeshComponent)),
    std::type_index(typeid(engine::MaterialComponent)),    std::type_index(typeid(engine::LightComponent)),
    std::type_index(typeid(engine::GraphicsComponent)),    std::type_index(typeid(engine::SkyboxComponent)),
    std::type_index(typeid(engine::VideoPlayerComponent)), std::type_index(typeid(engine::CameraComponent)),
    std::type_index(typeid(engine::ScreenComponent)),      std::type_index(typeid(engine::PipeComponent)),
    std::type_index(typeid(engine::ActionComponent)),      std::type_index(typeid(engine::ActionSeqComponent)),
};

// Deeper trees are refused rather than walked with unbounded recursion.
constexpr int kMaxDepth = 256;

// The store's component an object's entry names, as the object is given it;
// null for a position the store does not have, however large, or one whose
// component could not be made.
const CompStorePack* listed_component(const json& entry, const ComponentStore& store) {
  std::uint32_t index = 0;
  try {
    index = read_index(entry);
  } catch (const std::out_of_range&) {
    return nullptr;
  }
  if (index >= store.elements.size()) return nullptr;
  const CompStorePack& pack = store.elements[index];
  return pack.component ? &pack : nullptr;
}

void check_object(const json& element, int depth) {
  if (depth > kMaxDepth) throw std::length_error("Scene tree deeper than " + std::to_string(kMaxDepth) + " levels");
  if (!element.is_object()) throw_type_error("object", element);
  read_string(required(element, "name"));
  visit_elements(required(element, "Components"), [](const json& entry) {
    if (!entry.is_number() && !entry.is_boolean()) throw_type_error("number", entry);
  });
  if (const json* children = optional(element, "Children")) {
    visit_elements(*children, [depth](const json& child) { check_object(child, depth + 1); });
  }
}

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// ---------------------------------------------------------------- writing

json SceneSerializer::serialize() noexcept {
  json document;
  std::string error;
  run_guarded("Scene Serialize", error, [&] { document = write(); });
  return document;
}

json SceneSerializer::write() {
  json document;
  const auto roots = scene.roots;
  for (const auto& object : roots) document["Objs"].push_back(GameObjSerializer(object, store).write());
  return document;
}

json GameObjSerializer::serialize() noexcept {
  json element;
  std::string error;
  run_guarded("Game Object Serialize", error, [&] { element = write(); });
  return element;
}

json GameObjSerializer::write() {
  json components;
  const engine::ComponentService& service = *object->get_components();
  for (const std::type_index& type : kComponentOrder) {
    for (const auto& [stored_type, component] : service) {
      if (std::type_index(typeid(*component)) != type) continue;
      const CompStorePack pack{type, component};
      store.add(pack);
      components.push_back(*store.find_index(pack));
    }
  }
  json element;
  element["name"] = object->get_name();
  element["Components"] = std::move(components);
  for (const auto& child : object->children_view())
    element["Children"].push_back(GameObjSerializer(child, store).write());
  return element;
}

// ---------------------------------------------------------------- reading

void SceneDeserializer::deserialize(const json& document) noexcept {
  std::string error;
  run_guarded("Scene Deserialize", error, [&] {
    check(document);
    check_placements(document, store);
    read(document);
  });
}

void SceneDeserializer::check(const json& document) {
  if (document.is_null()) return;
  visit_elements(required(document, "Objs"), [](const json& element) { check_object(element, 0); });
}

void SceneDeserializer::check_placements(const json& document, const ComponentStore& store) {
  if (document.is_null()) return;
  // Each object's parent and the first transform it lists, which places the
  // transforms its children own; and each transform's owner, the object
  // that lists it last, the one it was added to last. A few bytes for each
  // object and each component, let go of before the load makes the scene's
  // objects and the frames' shape, which it is charged for already and which
  // take more.
  struct Object {
    std::uint32_t parent = kNone;
    std::uint32_t first = kNone;
  };
  std::uint64_t count = 0;
  walk_scene_objects(document, [&](const json&, std::uint64_t, std::uint64_t) { ++count; });
  if (count >= kNone) throw std::length_error("Too many objects to place");
  std::vector<Object> objects;
  objects.reserve(count);
  const std::vector<CompStorePack>& components = store.elements;
  std::vector<std::uint32_t> owners(components.size(), kNone);
  walk_scene_objects(document, [&](const json& element, std::uint64_t position, std::uint64_t parent) {
    Object object{parent == 0 ? kNone : static_cast<std::uint32_t>(parent - 1), kNone};
    visit_elements(element.at("Components"), [&](const json& entry) {
      const CompStorePack* pack = listed_component(entry, store);
      if (!pack || typeid(*pack->component) != typeid(engine::TranslationComponent)) return;
      const auto index = static_cast<std::uint32_t>(pack - components.data());
      owners[index] = static_cast<std::uint32_t>(position);
      if (object.first == kNone) object.first = index;
    });
    objects.push_back(object);
  });
  // The transform that places a transform, kNone at the top of its chain.
  const auto placed_by = [&](std::uint32_t transform) {
    const std::uint32_t parent = objects[owners[transform]].parent;
    return parent == kNone ? kNone : objects[parent].first;
  };
  // Each chain is walked once: a transform passed on the walk at hand is
  // met again only in a loop; one passed on an earlier walk leads to a top.
  enum : std::uint8_t { unseen, on_this_walk, ends };
  std::vector<std::uint8_t> seen(components.size(), unseen);
  for (std::uint32_t start = 0; start < components.size(); ++start) {
    if (owners[start] == kNone || seen[start] != unseen) continue;
    std::uint32_t at = start;
    while (at != kNone && seen[at] == unseen) {
      seen[at] = on_this_walk;
      at = placed_by(at);
    }
    if (at != kNone && seen[at] == on_this_walk) {
      std::string_view name;
      walk_scene_objects(document, [&](const json& element, std::uint64_t position, std::uint64_t) {
        if (position == owners[at]) name = read_string(element.at("name"));
      });
      throw std::invalid_argument("Object \"" + utils::quoted_excerpt(name) + "\"" +
                                  " cannot be placed: the transforms that place it lead back to its own (component " +
                                  std::to_string(at) + ")");
    }
    for (std::uint32_t passed = start; passed != at; passed = placed_by(passed)) seen[passed] = ends;
  }
}

std::uint64_t SceneDeserializer::made_bytes(const json& document) {
  // An object as Scene::create_obj makes it: the group in one block with its
  // counts, its component service in another, and the anchor through which
  // the service's components reach it.
  constexpr std::uint64_t kObject = utils::shared_block_bytes<engine::GroupObject>() +
                                    utils::shared_block_bytes<engine::ComponentService>() +
                                    utils::shared_block_bytes<engine::ComponentService*>();
  // Each position it lists: a node of its service's store, and the link to
  // the service that a component reaching its object is given (a function
  // holding a weak pointer, which does not fit in place).
  constexpr std::uint64_t kComponent = utils::tree_node_bytes(sizeof(engine::ComponentService::Store::value_type)) +
                                       utils::heap_block_bytes(sizeof(std::weak_ptr<engine::ComponentService*>));
  // Its entry in its group's children or in the scene's roots, which grow as
  // the objects are added. The editor's own few objects go into the roots
  // first and seldom take them to a larger block.
  constexpr std::uint64_t kListed = sizeof(std::shared_ptr<engine::IGameObject>);
  std::uint64_t bytes = 0;
  // A list of objects (the roots, or an object's children) and each of its
  // objects with their own.
  const auto list = [&](const auto& self, const json& objects) -> void {
    bytes += utils::grown_list_bytes(element_count(objects), kListed);
    visit_elements(objects, [&](const json& object) {
      bytes += kObject;
      if (const json* components = optional(object, "Components")) bytes += element_count(*components) * kComponent;
      if (const json* children = optional(object, "Children")) self(self, *children);
    });
  };
  if (const json* objects = optional(document, "Objs")) list(list, *objects);
  return bytes;
}

void SceneDeserializer::read(const json& document) {
  if (document.is_null()) return;
  visit_elements(document.at("Objs"), [&](const json& element) {
    GameObjDeserializer builder([this]() -> engine::Scene& { return scene; }, store);
    builder.read(element);
    scene.add_obj(builder.result, nullptr);
  });
}

void GameObjDeserializer::deserialize(const json& element) noexcept {
  std::string error;
  run_guarded("Game Object Deserialize", error, [&] {
    check_object(element, 0);
    SceneDeserializer::check_placements(json{{"Objs", json::array({element})}}, store);
    read(element);
  });
}

void GameObjDeserializer::read(const json& element) {
  engine::Scene& scene = scene_getter();
  result = scene.create_obj();
  result->set_name(read_string(element.at("name")));
  visit_elements(element.at("Components"), [&](const json& entry) {
    if (const CompStorePack* pack = listed_component(entry, store)) result->add_component(pack->component);
  });
  if (const json* children = optional(element, "Children")) {
    visit_elements(*children, [&](const json& child_element) {
      GameObjDeserializer child(scene_getter, store);
      child.read(child_element);
      scene.add_obj(child.result, result, engine::Scene::Placement::checked_by_builder);
    });
  }
}

}  // namespace corvan::k5
