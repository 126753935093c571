#pragma once
// The scene file "master.json": a tree of objects, each with its name, the
// component-store positions of its components and its children.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "plugins/contract/json_interfaces.hpp"

namespace corvan::engine {
class IGameObject;
class Scene;
}  // namespace corvan::engine

namespace corvan::k5 {

class ComponentStore;

class SceneSerializer : public IJsonSerialize {
 public:
  SceneSerializer(engine::Scene& scene, ComponentStore& store) : scene(scene), store(store) {}
  nlohmann::json serialize() noexcept override;
  // The throwing form: a component without serializer throws
  // std::out_of_range "invalid map<K, T> key".
  nlohmann::json write();

  engine::Scene& scene;
  ComponentStore& store;
};

class GameObjSerializer : public IJsonSerialize {
 public:
  GameObjSerializer(std::shared_ptr<engine::IGameObject> object, ComponentStore& store)
      : object(std::move(object)), store(store) {}
  nlohmann::json serialize() noexcept override;
  nlohmann::json write();

  std::shared_ptr<engine::IGameObject> object;
  ComponentStore& store;
};

class SceneDeserializer : public IJsonDeserialize {
 public:
  SceneDeserializer(engine::Scene& scene, ComponentStore& store) : scene(scene), store(store) {}
  // Checks the whole document first; a document that fails the check adds
  // nothing to the scene.
  void deserialize(const nlohmann::json& document) noexcept override;
  // Throws what is wrong with the document, before anything is made.
  static void check(const nlohmann::json& document);
  // Throws std::invalid_argument where the chain of transforms that places
  // an object of a checked document, given the components of `store`, would
  // come back to one of its own (see translation_component.hpp), naming the
  // object. Works in a time that grows with the objects and the entries.
  static void check_placements(const nlohmann::json& document, const ComponentStore& store);
  // The memory the objects a checked document describes take, their names
  // aside, worked out from the number of objects and, for each, of its
  // components and children, block by block as the scene makes them.
  static std::uint64_t made_bytes(const nlohmann::json& document);
  // Adds the objects of a document checked with both checks.
  void read(const nlohmann::json& document);

  engine::Scene& scene;
  ComponentStore& store;
};

class GameObjDeserializer : public IJsonDeserialize {
 public:
  GameObjDeserializer(std::function<engine::Scene&()> scene_getter, ComponentStore& store)
      : scene_getter(std::move(scene_getter)), store(store) {}
  void deserialize(const nlohmann::json& element) noexcept override;
  // Builds the object of an element checked as a document's is into
  // `result`, children attached.
  void read(const nlohmann::json& element);

  std::function<engine::Scene&()> scene_getter;
  ComponentStore& store;
  std::shared_ptr<engine::IGameObject> result;
};

}  // namespace corvan::k5
