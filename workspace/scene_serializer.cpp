#include "workspace/scene_serializer.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <typeindex>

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
#include "workspace/component_store.hpp"
#include "workspace/json_guard.hpp"
#include "workspace/json_values.hpp"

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
    read(document);
  });
}

void SceneDeserializer::check(const json& document) {
  if (document.is_null()) return;
  visit_elements(required(document, "Objs"), [](const json& element) { check_object(element, 0); });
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
    read(element);
  });
}

void GameObjDeserializer::read(const json& element) {
  engine::Scene& scene = scene_getter();
  result = scene.create_obj();
  result->set_name(read_string(element.at("name")));
  visit_elements(element.at("Components"), [&](const json& entry) {
    // A position the store does not have is skipped, however large.
    std::uint32_t index = 0;
    try {
      index = read_index(entry);
    } catch (const std::out_of_range&) {
      return;
    }
    if (index >= store.size()) return;
    const CompStorePack pack = store.get(index);
    if (pack.component) result->add_component(pack.component);
  });
  if (const json* children = optional(element, "Children")) {
    visit_elements(*children, [&](const json& child_element) {
      GameObjDeserializer child(scene_getter, store);
      child.read(child_element);
      scene.add_obj(child.result, result);
    });
  }
}

}  // namespace corvan::k5
