#pragma once
// The components of a saved scene: "components.json" holds each one once,
// written and read by the serializer registered for its type, whose name is
// kept beside the data.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <typeindex>
#include <utility>

#include "plugins/contract/json_interfaces.hpp"
#include "workspace/index_store.hpp"
#include "workspace/media_link.hpp"

namespace corvan::engine {
class IComponent;
}

namespace corvan::k5 {

class ActionTaskStore;
class MeshStore;
class MaterialStore;
class TextureStore;

using LoadedComponent = std::pair<std::type_index, std::shared_ptr<engine::IComponent>>;

// What making a component takes from the process's memory: `held` once it
// is made, and `making` more while it is made.
struct MadeBytes {
  std::uint64_t held = 0;
  std::uint64_t making = 0;
};

class IComponentSerializer {
 public:
  explicit IComponentSerializer(std::string name) : name(std::move(name)) {}
  virtual ~IComponentSerializer() = default;

  virtual nlohmann::json save(const std::shared_ptr<engine::IComponent>& component) = 0;
  // The component may be empty when the data describe nothing that can be
  // made (a sky box without texture, a video of a player that is gone).
  virtual LoadedComponent load(const nlohmann::json& data) = 0;
  // Runs before a component of this serializer's type enters the store.
  virtual void on_store_add(const std::shared_ptr<engine::IComponent>& /*component*/, ICompStore* /*store*/) {}

  ICompStore* store = nullptr;
  std::string name;
};

template <class T>
class ITemplateSerializer : public IComponentSerializer {
 public:
  using IComponentSerializer::IComponentSerializer;

  // The registry hands a serializer only components of its own type.
  nlohmann::json save(const std::shared_ptr<engine::IComponent>& component) override {
    return save_component(std::static_pointer_cast<T>(component));
  }
  LoadedComponent load(const nlohmann::json& data) override {
    return {std::type_index(typeid(T)), std::shared_ptr<engine::IComponent>(load_component(data))};
  }

  virtual nlohmann::json save_component(const std::shared_ptr<T>& component) = 0;
  virtual std::shared_ptr<T> load_component(const nlohmann::json& data) = 0;
};

class ComponentStore : public ICompStore,
                       public IJsonSerialize,
                       public IJsonDeserialize,
                       public UniqueIndexStore<CompStorePack> {
 public:
  ComponentStore() = default;
  ComponentStore(const ComponentStore&) = delete;
  ComponentStore& operator=(const ComponentStore&) = delete;

  // The component's address; 0 for a placeholder.
  std::uint64_t key(const CompStorePack& pack) const override;
  std::optional<std::uint32_t> find_index(const CompStorePack& pack) override;
  CompStorePack get(std::uint32_t index) override { return UniqueIndexStore::get(index); }
  void add(const CompStorePack& pack) override;

  nlohmann::json serialize() noexcept override;
  void deserialize(const nlohmann::json& document) noexcept override;
  // Answers true for an element that is to be taken in later: it keeps its
  // position as an empty pack for now.
  using HoldBack = std::function<bool(IComponentSerializer& serializer, const nlohmann::json& data)>;

  // The throwing forms the workspace save and load use.
  nlohmann::json write();
  void read(const nlohmann::json& document, const HoldBack& hold_back = {});

  // What the components `document` describes take from the process's
  // memory at the most while they are made one after the other, with what
  // the back end makes for them up to their first frame (the serializers'
  // made_bytes) and their entries in the store, which a load holds to its
  // end: charged before a load makes any of them, and worked out by a save
  // for what it writes. The meshes, materials and textures they use are
  // their stores' to charge, and their names are among the names a load
  // keeps.
  static std::uint64_t made_bytes(const nlohmann::json& document);

  // Keeps the first serializer of a type; a second one is destroyed.
  void register_serializer(std::type_index type, std::unique_ptr<IComponentSerializer> serializer);
  const std::string& last_error() const { return last_error_; }

  std::map<std::type_index, std::unique_ptr<IComponentSerializer>> serializers;

 private:
  IComponentSerializer& serializer_of(std::type_index type);
  std::string last_error_;
};

// What the registration of the component serializers needs.
struct ComponentSerializerSetup {
  ComponentStore* components = nullptr;
  std::shared_ptr<ActionTaskStore> tasks;
  MeshStore* meshes = nullptr;
  TextureStore* textures = nullptr;
  MaterialStore* materials = nullptr;
  // A copy of the media assets' named players as they are now; empty
  // without media assets.
  std::function<media_link::PlayerEntries()> players;

  void register_all();
};

}  // namespace corvan::k5
