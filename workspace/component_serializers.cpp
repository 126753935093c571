// Serializers of the transform, light, mesh, material and sky-box components.
#include "workspace/component_serializers.hpp"

#include <cstring>
#include <glm/vec3.hpp>
#include <string_view>

#include "backend/device/texture_manager.hpp"
#include "backend/scene/light.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "backend/scene/record_memory.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/light_component.hpp"
#include "engine/components/skybox_component.hpp"
#include "engine/components/translation_component.hpp"
#include "foundation/heap_block.hpp"
#include "foundation/log.hpp"
#include "foundation/quoted.hpp"
#include "workspace/json_values.hpp"
#include "workspace/material_store.hpp"
#include "workspace/mesh_store.hpp"
#include "workspace/texture_store.hpp"

namespace corvan::k5 {

namespace {

using nlohmann::json;
using namespace json_values;

// Written as doubles under the keys "X", "Y" and "Z". Other vectors with these keys use the same
// shape.
json upper_triple(const glm::vec3& value) {
  return {
      {"X", static_cast<double>(value.x)}, {"Y", static_cast<double>(value.y)}, {"Z", static_cast<double>(value.z)}};
}

// Only these three keys are read; any other keys of the object are ignored.
glm::vec3 read_upper_triple(const json& value) {
  return {read_float(required(value, "X")), read_float(required(value, "Y")), read_float(required(value, "Z"))};
}

// How many items resolve_positions appends.
std::uint64_t position_count(const json& list) {
  std::uint64_t count = 0;
  // Counts exactly the elements `resolve_positions` keeps. For example, [3, "a", 5] gives 2.
  visit_elements(list, [&](const json& element) { count += element.is_number() ? 1 : 0; });
  return count;
}

// Appends the store item at each numeric position of `list`; any other
// element is skipped.
template <class Store, class Out>
void resolve_positions(const json& list, Store& store, Out& out) {
  visit_elements(list, [&](const json& element) {
    // Positions resolve in list order, so the output follows the saved order and repeats repeated
    // positions.
    if (element.is_number()) out.push_back(store.get(read_index(element)));
  });
}

// The positions resolve_positions resolves, of the list under `key` of
// data that may be null (an empty list).
void append_positions(const json& data, std::string_view key, std::vector<std::uint32_t>& out) {
  // Null data adds nothing; any other data must hold the key.
  if (data.is_null()) return;
  visit_elements(required(data, key), [&](const json& element) {
    if (element.is_number()) out.push_back(read_index(element));
  });
}

}  // namespace

// ---------------------------------------------------------------- translation

json TranslationLoaderSaver::save_component(const std::shared_ptr<engine::TranslationComponent>& component) {
  json data;
  data["translate"] = upper_triple(component->translate);
  data["rotate"] = upper_triple(component->rotate);
  data["scale"] = upper_triple(component->scale);
  return data;
}

std::shared_ptr<engine::TranslationComponent> TranslationLoaderSaver::load_component(const json& data) {
  // All three vectors are read before the component is made, so bad data allocates nothing.
  const glm::vec3 translate = read_upper_triple(required(data, "translate"));
  const glm::vec3 rotate = read_upper_triple(required(data, "rotate"));
  const glm::vec3 scale = read_upper_triple(required(data, "scale"));
  auto component = std::make_shared<engine::TranslationComponent>();
  component->translate = translate;
  component->rotate = rotate;
  component->scale = scale;
  return component;
}

// The data is not read: a translation costs only its component's shared block.
MadeBytes TranslationLoaderSaver::made_bytes(const json&) {
  return {utils::shared_block_bytes<engine::TranslationComponent>()};
}

std::uint64_t TranslationLoaderSaver::placement_digest(const json& data) {
  // The hash starts from a fixed seed. Each float's 32-bit pattern is XORed in and then
  // multiplied, in the order translate, rotate, scale, so swapped vectors give different digests.
  std::uint64_t digest = 0xcbf29ce484222325u;
  for (const char* key : {"translate", "rotate", "scale"}) {
    const glm::vec3 value = read_upper_triple(required(data, key));
    for (int i = 0; i < 3; ++i) {
      std::uint32_t bits = 0;
      // The comparison is on bit patterns, so only bit-identical floats hash alike.
      std::memcpy(&bits, &value[i], sizeof bits);
      digest = (digest ^ bits) * 0x100000001b3u;
    }
  }
  return digest;
}

// ---------------------------------------------------------------- light

json LightLoaderSaver::save_component(const std::shared_ptr<engine::LightComponent>& component) {
  const backend::Light& light = component->get_record();
  json data;
  data["Type"] = light.Type;
  data["Intensity"] = static_cast<double>(light.Intensity);
  data["Cutoff"] = static_cast<double>(light.Cutoff);
  data["OuterCutoff"] = static_cast<double>(light.OuterCutoff);
  data["ConstantFactor"] = static_cast<double>(light.ConstantFactor);
  data["LinearFactor"] = static_cast<double>(light.LinearFactor);
  data["QuadraticFactor"] = static_cast<double>(light.QuadraticFactor);
  // The colour is keyed "R", "G", "B", unlike the "X", "Y", "Z" of the direction.
  data["Color"] = {{"R", static_cast<double>(light.Color.x)},
                   {"G", static_cast<double>(light.Color.y)},
                   {"B", static_cast<double>(light.Color.z)}};
  data["Direction"] = upper_triple(light.Direction);
  data["LightON"] = light.LightON;
  data["ShadowEnabled"] = light.ShadowEnabled;
  return data;
}

std::shared_ptr<engine::LightComponent> LightLoaderSaver::load_component(const json& data) {
  // Everything is read before the light record is made, so a bad record
  // leaves no light behind.
  const json& type = required(data, "Type");
  // A boolean "Type" is rejected as a type error for "number" before the integer read is
  // attempted.
  if (type.is_boolean()) throw_type_error("number", type);
  // A plain record gathers the values first, so the component is made only once every field has
  // read successfully.
  backend::Light values;
  values.Type = read_int32(type);
  values.Intensity = read_float(required(data, "Intensity"));
  values.Cutoff = read_float(required(data, "Cutoff"));
  values.OuterCutoff = read_float(required(data, "OuterCutoff"));
  values.ConstantFactor = read_float(required(data, "ConstantFactor"));
  values.LinearFactor = read_float(required(data, "LinearFactor"));
  values.QuadraticFactor = read_float(required(data, "QuadraticFactor"));
  const json& colour = required(data, "Color");
  values.Color = {read_float(required(colour, "R")), read_float(required(colour, "G")),
                  read_float(required(colour, "B"))};
  values.Direction = read_upper_triple(required(data, "Direction"));
  values.LightON = read_bool(required(data, "LightON"));
  values.ShadowEnabled = read_bool(required(data, "ShadowEnabled"));

  auto component = std::make_shared<engine::LightComponent>();
  // The stored values pass through the component's setters, one per field, not through its record.
  component->set_type(values.Type);
  component->set_intensity(values.Intensity);
  component->set_cutoff(values.Cutoff);
  component->set_outer_cutoff(values.OuterCutoff);
  component->set_constant_factor(values.ConstantFactor);
  component->set_linear_factor(values.LinearFactor);
  component->set_quadratic_factor(values.QuadraticFactor);
  component->set_color(values.Color);
  component->set_direction(values.Direction);
  component->set_light_on(values.LightON);
  component->set_shadow_enabled(values.ShadowEnabled);
  return component;
}

bool LightLoaderSaver::is_spot(const json& data) {
  const json& type = required(data, "Type");
  // A boolean type counts as not spot here instead of throwing, and type 2 is the spot light.
  return !type.is_boolean() && read_int32(type) == 2;
}

MadeBytes LightLoaderSaver::made_bytes(std::uint64_t cameras) {
  const backend::device_memory::Cost light = backend::record_memory::light(cameras);
  // Storage adds the component's block to the light's per-camera record storage; the upload cost
  // is passed on separately.
  return {utils::shared_block_bytes<engine::LightComponent>() + light.storage, light.upload};
}

// ---------------------------------------------------------------- meshes and materials

json MeshLoaderSaver::save_component(const std::shared_ptr<engine::MeshComponent>& component) {
  json data;
  // Each mesh is added to the store before its index is looked up, so the lookup finds it. With no
  // meshes, `data` stays JSON null, which the loader reads as an empty list.
  for (const auto& mesh : *component->meshes) {
    meshes->add(mesh);
    data["meshes"].push_back(*meshes->find_index(mesh));
  }
  return data;
}

std::shared_ptr<engine::MeshComponent> MeshLoaderSaver::load_component(const json& data) {
  engine::MeshComponent::MeshList list;
  // An empty mesh list is saved as null.
  if (!data.is_null()) resolve_positions(required(data, "meshes"), *meshes, list);
  auto component = std::make_shared<engine::MeshComponent>();
  // The read list is moved into a new shared block that replaces the component's initial one.
  component->meshes = std::make_shared<engine::MeshComponent::MeshList>(std::move(list));
  return component;
}

std::uint64_t MeshLoaderSaver::mesh_count(const json& data) {
  return data.is_null() ? 0 : position_count(required(data, "meshes"));
}

void MeshLoaderSaver::mesh_positions(const json& data, std::vector<std::uint32_t>& out) {
  append_positions(data, "meshes", out);
}

MadeBytes MeshLoaderSaver::made_bytes(const json& data) {
  // The list as it is read, the component, and the list's own block beside
  // the empty one the component was made with, until it replaces it.
  const std::uint64_t meshes = mesh_count(data);
  // Sizes use one list element, the shared mesh pointer, per numeric position.
  constexpr std::uint64_t kItem = sizeof(engine::MeshComponent::MeshList::value_type);
  const std::uint64_t list = utils::list_block_bytes(meshes, kItem);
  constexpr std::uint64_t kListBlock = utils::shared_block_bytes<engine::MeshComponent::MeshList>();
  // The second value is the growth beyond the exact list block, plus a second list block for the
  // replacement that briefly sits beside the original.
  return {list + utils::shared_block_bytes<engine::MeshComponent>() + kListBlock,
          utils::grown_list_bytes(meshes, kItem) - list + kListBlock};
}

json MaterialLoaderSaver::save_component(const std::shared_ptr<engine::MaterialComponent>& component) {
  json data;
  for (backend::Material* material : component->materials()) {
    materials->add(material);
    // The same add-then-look-up order as for meshes. A component without materials saves JSON
    // null.
    data["materials"].push_back(*materials->find_index(material));
  }
  return data;
}

std::shared_ptr<engine::MaterialComponent> MaterialLoaderSaver::load_component(const json& data) {
  std::vector<backend::Material*> list;
  // An empty material list is saved as null.
  if (!data.is_null()) resolve_positions(required(data, "materials"), *materials, list);
  auto component = std::make_shared<engine::MaterialComponent>();
  // The list is moved into the component's own vector, so no extra shared block is made. This is
  // why this cost leaves out the extra list block the mesh cost adds.
  component->materials() = std::move(list);
  return component;
}

std::uint64_t MaterialLoaderSaver::material_count(const json& data) {
  return data.is_null() ? 0 : position_count(required(data, "materials"));
}

void MaterialLoaderSaver::material_positions(const json& data, std::vector<std::uint32_t>& out) {
  append_positions(data, "materials", out);
}

MadeBytes MaterialLoaderSaver::made_bytes(const json& data) {
  const std::uint64_t materials = material_count(data);
  constexpr std::uint64_t kItem = sizeof(backend::Material*);
  const std::uint64_t list = utils::list_block_bytes(materials, kItem);
  // Items are raw material pointers. The second value is growth beyond the exact list block.
  return {list + utils::shared_block_bytes<engine::MaterialComponent>(),
          utils::grown_list_bytes(materials, kItem) - list};
}

// ---------------------------------------------------------------- sky box

json SkyBoxLoaderSaver::save_component(const std::shared_ptr<engine::SkyboxComponent>& component) {
  const auto& texture = component->get_handle();
  if (!texture) {
    app_logger()->warn("SkyBox Data Not added");
    // A sky box without a texture saves as JSON null, after a warning.
    return nullptr;
  }
  textures->add(texture);
  return {{"SkyBox", *textures->find_index(texture)}};
}

std::shared_ptr<backend::Texture> SkyBoxLoaderSaver::texture_of(const json& data) {
  const json* index = optional(data, "SkyBox");
  // With no "SkyBox" key there is no texture, and the result is empty instead of an error.
  if (!index) return nullptr;
  auto texture = textures->get(read_index(*index));
  // Only cube maps are accepted. Any other target throws `std::invalid_argument` naming the
  // texture.
  if (texture->target != backend::texture::target_type::cube_map) {
    throw std::invalid_argument("Sky box texture " + utils::quoted_excerpt(texture->name) + " is not a cube map");
  }
  return texture;
}

std::shared_ptr<engine::SkyboxComponent> SkyBoxLoaderSaver::load_component(const json& data) {
  const auto texture = texture_of(data);
  // No sky box key gives no component, not an empty one.
  if (!texture) return nullptr;
  return std::make_shared<engine::SkyboxComponent>(texture);
}

MadeBytes SkyBoxLoaderSaver::made_bytes(const json& data) {
  // The same key test as loading, so data that makes no component costs nothing.
  if (!optional(data, "SkyBox")) return {};
  // The component, and the owner of the environment box it shares with its
  // copies, which holds the texture.
  return {utils::shared_block_bytes<engine::SkyboxComponent>() +
          utils::shared_block_bytes<std::shared_ptr<backend::Texture>>()};
}

}  // namespace corvan::k5
