/*
 * Holds scene components by position, one entry per distinct component address, and turns them
 * into a "Components" list of key and data elements and back. Writing finds each component's
 * serializer by its type, and reading finds it by the name stored as the element's key.
 * register_all must run before add, write or read, because those calls throw or leave placeholders
 * for types and names with no serializer. made_bytes sizes a document's components from the JSON
 * alone, without any serializer registered. serialize and deserialize are the noexcept forms: they
 * run write and read through run_guarded with last_error_.
 */
#include "workspace/component_store.hpp"

#include <algorithm>
#include <functional>
#include <string_view>

#include "engine/actions/action_component.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/light_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/skybox_component.hpp"
#include "engine/components/translation_component.hpp"
#include "foundation/heap_block.hpp"
#include "foundation/std_errors.hpp"
#include "workspace/component_serializers.hpp"
#include "workspace/json_guard.hpp"
#include "workspace/json_values.hpp"

namespace corvan::k5 {

namespace {

using nlohmann::json;
using namespace json_values;

// The cameras a components list makes.
std::uint64_t camera_count(const json& list) {
  std::uint64_t cameras = 0;
  visit_elements(list, [&](const json& element) {
    if (optional_string(element, "key") == CameraCompLoadSave::kName) ++cameras;
  });
  return cameras;
}

// Written in place of a component that could not be made, so the elements
// after it keep their positions.
constexpr const char* kPlaceholderKey = "";

}  // namespace

// Every empty pack gets 0, and any two packs sharing one component get the same key whatever their
// type.
std::uint64_t ComponentStore::key(const CompStorePack& pack) const {
  return reinterpret_cast<std::uintptr_t>(pack.component.get());
}

// Empty packs are never reported as stored, so placeholders that all share key 0 are not merged
// into one position.
std::optional<std::uint32_t> ComponentStore::find_index(const CompStorePack& pack) {
  if (!pack.component) return std::nullopt;
  return UniqueIndexStore::find_index(pack);
}

// add and write both go through this lookup, so a component of an unregistered type throws here.
IComponentSerializer& ComponentStore::serializer_of(std::type_index type) {
  const auto found = serializers.find(type);
  if (found == serializers.end()) utils::throw_invalid_map_key();
  return *found->second;
}

void ComponentStore::add(const CompStorePack& pack) {
  // The lookup comes first, so an unregistered type throws before the hook runs or anything is
  // stored. An empty pack still reaches the hook but is not stored.
  IComponentSerializer& serializer = serializer_of(pack.type);
  serializer.on_store_add(pack.component, this);
  if (pack.component) UniqueIndexStore::add(pack);
}

std::uint64_t ComponentStore::made_bytes(const json& document) {
  // A document with no list is charged nothing.
  const json* list = optional(document, "Components");
  if (!list) return 0;
  // Each light has an entry in the renderer of every camera: the set's and
  // the editor's own view.
  const std::uint64_t cameras = 1 + camera_count(*list);
  // Each serializer's sizing is found by its stored name. The light entry ignores its data and is
  // sized from the camera count instead.
  const std::pair<std::string_view, std::function<MadeBytes(const json&)>> kinds[] = {
      {TranslationLoaderSaver::kName, &TranslationLoaderSaver::made_bytes},
      {GraphicsLoaderSaver::kName, &GraphicsLoaderSaver::made_bytes},
      {MeshLoaderSaver::kName, &MeshLoaderSaver::made_bytes},
      {MaterialLoaderSaver::kName, &MaterialLoaderSaver::made_bytes},
      {LightLoaderSaver::kName, [cameras](const json&) { return LightLoaderSaver::made_bytes(cameras); }},
      {SkyBoxLoaderSaver::kName, &SkyBoxLoaderSaver::made_bytes},
      {VideoCompLoadSave::kName, &VideoCompLoadSave::made_bytes},
      {CameraCompLoadSave::kName, &CameraCompLoadSave::made_bytes},
      {ScreenCompLoadSave::kName, &ScreenCompLoadSave::made_bytes},
      {ActionCompLoadSave::kName, &ActionCompLoadSave::made_bytes},
      {ActionSeqCompLoadSave::kName, &ActionSeqCompLoadSave::made_bytes},
  };
  // Every element takes a store entry, even one whose key matches no kind or that has no data,
  // because read keeps a placeholder for each.
  std::uint64_t bytes = entries_bytes(element_count(*list));
  // Made one after the other: what making one takes beside what it keeps
  // is given back before the next is made.
  std::uint64_t making = 0;
  // For example, two components holding 10 and 30 bytes while taking 50 and 20 more to make cost
  // 40 + 50 = 90.
  visit_elements(*list, [&](const json& element) {
    const std::string_view key = optional_string(element, "key");
    const json* data = optional(element, "data");
    if (!data) return;
    for (const auto& kind : kinds) {
      if (kind.first != key) continue;
      // Data the serializer refuses makes nothing: the load stops there.
      went_through([&] {
        const MadeBytes made = kind.second(*data);
        bytes += made.held;
        making = std::max(making, made.making);
      });
      // Only the first kind with a matching name is charged. An unknown key adds only its entry.
      return;
    }
  });
  return bytes + making;
}

void ComponentStore::register_serializer(std::type_index type, std::unique_ptr<IComponentSerializer> serializer) {
  serializer->store = this;
  serializers.try_emplace(type, std::move(serializer));
}

json ComponentStore::serialize() noexcept {
  json document;
  // document is assigned only after write returns, so a failed write hands back a null document.
  run_guarded("Component Store Serialize", last_error_, [&] { document = write(); });
  return document;
}

void ComponentStore::deserialize(const json& document) noexcept {
  // No hold-back is passed, so every element with a known key is loaded now.
  run_guarded("Component Store Deserialize", last_error_, [&] { read(document); });
}

json ComponentStore::write() {
  json document;
  // Elements follow store order, so a component's position in the file is its index in the store.
  for (const CompStorePack& pack : elements) {
    json element;
    if (pack.component) {
      IComponentSerializer& serializer = serializer_of(pack.type);
      element["data"] = serializer.save(pack.component);
      element["key"] = serializer.name;
    } else {
      element["data"] = nullptr;
      element["key"] = kPlaceholderKey;
    }
    // An empty store never pushes an element, so it writes a null document, which read below
    // skips.
    document["Components"].push_back(std::move(element));
  }
  return document;
}

void ComponentStore::read(const json& document, const HoldBack& hold_back) {
  if (document.is_null()) return;
  visit_elements(required(document, "Components"), [&](const json& element) {
    // Every element must have a key, placeholders included.
    const std::string key = read_string(required(element, "key"));
    IComponentSerializer* serializer = nullptr;
    // Serializers are searched linearly by name, and the first match in map order wins.
    for (const auto& [type, candidate] : serializers) {
      if (candidate->name == key) {
        serializer = candidate.get();
        break;
      }
    }
    CompStorePack pack;
    // An unknown key yields a placeholder, and its data is not required.
    if (serializer) {
      const json& data = required(element, "data");
      if (!hold_back || !hold_back(*serializer, data)) {
        // A serializer may hand back an empty component, which is then stored as a placeholder.
        auto [type, component] = serializer->load(data);
        pack = {type, std::move(component)};
      }
    }
    // A component that could not be made keeps its position as an empty
    // pack (never found as stored, so always appended), so the scene's
    // positions still name the right components.
    UniqueIndexStore::add(pack);
  });
}

// components is dereferenced for each registration, so it must point at the store first.
void ComponentSerializerSetup::register_all() {
  const auto add = [this](std::type_index type, std::unique_ptr<IComponentSerializer> serializer) {
    components->register_serializer(type, std::move(serializer));
  };
  add(typeid(engine::TranslationComponent), std::make_unique<TranslationLoaderSaver>());
  add(typeid(engine::GraphicsComponent), std::make_unique<GraphicsLoaderSaver>());
  add(typeid(engine::MeshComponent), std::make_unique<MeshLoaderSaver>(meshes));
  add(typeid(engine::MaterialComponent), std::make_unique<MaterialLoaderSaver>(materials));
  add(typeid(engine::LightComponent), std::make_unique<LightLoaderSaver>());
  add(typeid(engine::SkyboxComponent), std::make_unique<SkyBoxLoaderSaver>(textures));
  add(typeid(engine::VideoPlayerComponent), std::make_unique<VideoCompLoadSave>(players, textures));
  add(typeid(engine::CameraComponent), std::make_unique<CameraCompLoadSave>());
  add(typeid(engine::ScreenComponent), std::make_unique<ScreenCompLoadSave>(textures));
  add(typeid(engine::ActionComponent), std::make_unique<ActionCompLoadSave>(tasks));
  add(typeid(engine::ActionSeqComponent), std::make_unique<ActionSeqCompLoadSave>());
}

}  // namespace corvan::k5
