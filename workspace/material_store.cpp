/*
 * Saves and loads materials as the "materials" list of a JSON document. write turns each stored
 * material into a record whose texture and sampler fields are positions in the texture and sampler
 * stores, adding those items first. parse reads records back, resolving positions through the same
 * stores, and apply sets a record on a material. read makes each material through the manager at
 * once, while DetachedMaterials keeps held materials in the store until attach makes the real ones
 * and puts them at the same positions. made_bytes estimates the memory such a load takes.
 */
#include "workspace/material_store.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_map>

#include "backend/scene/material.hpp"
#include "backend/scene/material_manager.hpp"
#include "foundation/heap_block.hpp"
#include "foundation/json_file.hpp"
#include "workspace/json_guard.hpp"
#include "workspace/json_values.hpp"
#include "workspace/sampler_store.hpp"
#include "workspace/texture_store.hpp"

namespace corvan::k5 {

namespace {

using nlohmann::json;
using namespace json_values;

struct SlotKeys {
  const char* texture_key;
  const char* sampler_key;
  const char* parameter;
};
// The order matches MaterialRecord::slots, which apply unpacks as ambient, diffuse, specular;
// reordering would put textures on the wrong slots.
constexpr std::array<SlotKeys, 3> kSlots{{
    {"Ambient_tex", "Ambient_sampler", "material.ambientTex"},
    {"Diffuse_tex", "Diffuse_sampler", "material.diffuseTex"},
    {"Specular_tex", "Specular_sampler", "material.specularTex"},
}};

// The texture parameter of one slot, with the sampler that slot holds.
backend::material::TextureMetaData* slot_parameter(const backend::Material& material, const char* name) {
  // A linear scan for the first texture parameter of that name; null when the material has none.
  for (const auto& parameter : material.parameters()) {
    if (parameter->kind() == backend::material::kTexture && parameter->name() == name) {
      return static_cast<backend::material::TextureMetaData*>(parameter.get());
    }
  }
  return nullptr;
}

std::array<float, 4> read_colour(const json& record, const char* key) {
  // Every channel is required, so a missing one throws and stops the parse of the whole document.
  const json& colour = required(record, key);
  return {read_float(required(colour, "R")), read_float(required(colour, "G")), read_float(required(colour, "B")),
          read_float(required(colour, "A"))};
}

bool read_switch(const json& record, const char* key) {
  const json& value = required(record, key);
  // The key must be present, but anything other than the exact string "ON" (such as "on", true or
  // 1) reads as off.
  return value.is_string() && value.get_ref<const std::string&>() == "ON";
}

glm::vec4 to_vec4(const std::array<float, 4>& colour) { return {colour[0], colour[1], colour[2], colour[3]}; }

}  // namespace

// Materials with equal ids count as one, so add keeps only the first.
std::uint64_t MaterialStore::key(backend::Material* const& material) const { return material->id(); }

json MaterialStore::serialize() noexcept {
  json document;
  // On a failure the returned document stays null and the reason is kept in last_error_.
  run_guarded("Material Store Serialize", last_error_, [&] { document = write(); });
  return document;
}

void MaterialStore::deserialize(const json& document) noexcept {
  run_guarded("Material Store Deserialize", last_error_, [&] { read(document); });
}

void MaterialStore::write_colour(json& record, const char* key, const std::array<float, 4>& colour) {
  json& out = record[key];
  // Widened to double, so the file holds each float's exact value.
  out["R"] = static_cast<double>(colour[0]);
  out["G"] = static_cast<double>(colour[1]);
  out["B"] = static_cast<double>(colour[2]);
  out["A"] = static_cast<double>(colour[3]);
}

void MaterialStore::reference_texture(json& record, const char* key, const std::shared_ptr<backend::Texture>& texture) {
  // add does nothing for a texture already stored, so find_index finds it right after and the
  // record gets the position at which the texture first entered.
  textures->add(texture);
  record[key] = *textures->find_index(texture);
}

void MaterialStore::reference_sampler(json& record, const char* key, const std::shared_ptr<backend::Sampler>& sampler) {
  samplers->add(sampler);
  record[key] = *samplers->find_index(sampler);
}

json MaterialStore::write() {
  json document;
  // Records follow the store's order, so a material's position in the store is its position in the
  // "materials" list.
  for (backend::Material* material : elements) {
    json record;
    record["Name"] = material->name();
    record["ID"] = material->id();
    record["Type"] = material->type();
    const auto colour = [&](const char* key, const std::optional<glm::vec4>& value) {
      if (value) write_colour(record, key, {value->x, value->y, value->z, value->w});
    };
    colour("Ambient", material->ambient());
    colour("Diffuse", material->diffuse());
    colour("Specular", material->specular());
    if (const auto shineness = material->shineness()) record["Shineness"] = static_cast<double>(*shineness);
    record["AlphaDiscard"] = material->alpha_discard() ? "ON" : "OFF";
    record["Transparency"] = material->transparency() ? "ON" : "OFF";
    for (const SlotKeys& slot : kSlots) {
      const auto* parameter = slot_parameter(*material, slot.parameter);
      // A slot without a texture is left out, which parse reads back as no texture.
      if (!parameter || !parameter->texture()) continue;
      reference_texture(record, slot.texture_key, parameter->texture());
      // Each slot writes its own sampler, so two slots sharing one texture
      // keep theirs.
      if (const auto sampler = parameter->sampler()) reference_sampler(record, slot.sampler_key, sampler);
    }
    // push_back turns the null member into an array; with no materials the whole document stays
    // null, which parse reads as no records.
    document["materials"].push_back(std::move(record));
  }
  return document;
}

std::vector<MaterialRecord> MaterialStore::parse(const json& document) {
  std::vector<MaterialRecord> records;
  // Checked before the lookup, since a const lookup of a missing key is not defined.
  if (!document.is_object() || !document.contains("materials")) return records;
  visit_elements(document["materials"], [&](const json& entry) {
    MaterialRecord record;
    record.name = read_string(required(entry, "Name"));
    record.type = read_string(required(entry, "Type"));
    record.ambient = read_colour(entry, "Ambient");
    record.diffuse = read_colour(entry, "Diffuse");
    record.specular = read_colour(entry, "Specular");
    for (std::size_t i = 0; i < kSlots.size(); ++i) {
      const json* texture = optional(entry, kSlots[i].texture_key);
      if (!texture) continue;
      // get throws std::out_of_range for a position beyond the texture store, so the textures must
      // be read before the materials.
      record.slots[i].texture = textures->get(read_index(*texture));
      // A sampler is read only for a slot that has a texture.
      if (const json* sampler = optional(entry, kSlots[i].sampler_key)) {
        record.slots[i].sampler = samplers->get(read_index(*sampler));
      }
    }
    record.shineness = read_float(required(entry, "Shineness"));
    record.alpha_discard = read_switch(entry, "AlphaDiscard");
    record.transparency = read_switch(entry, "Transparency");
    records.push_back(std::move(record));
  });
  return records;
}

void MaterialStore::apply(const MaterialRecord& record, backend::Material& material) {
  material.set_ambient(to_vec4(record.ambient));
  material.set_diffuse(to_vec4(record.diffuse));
  material.set_specular(to_vec4(record.specular));
  const auto& [ambient, diffuse, specular] = record.slots;
  if (ambient.texture) material.set_ambient_texture(ambient.texture);
  if (diffuse.texture) material.set_diffuse_texture(diffuse.texture);
  if (specular.texture) material.set_specular_texture(specular.texture);
  // Samplers are set after the textures, so the lookup sees the parameters as the texture setters
  // leave them; a slot needs both a texture and a sampler.
  for (std::size_t i = 0; i < kSlots.size(); ++i) {
    if (!record.slots[i].texture || !record.slots[i].sampler) continue;
    if (auto* parameter = slot_parameter(material, kSlots[i].parameter))
      parameter->set_sampler(record.slots[i].sampler);
  }
  material.set_shineness(record.shineness);
  material.set_alpha_discard(record.alpha_discard);
  material.set_transparency(record.transparency);
}

std::uint64_t MaterialStore::made_bytes(const json& document) {
  const json* list = optional(document, "materials");
  if (!list) return 0;
  using namespace backend::material;
  // A parameter's block, and its name's where that does not fit in place.
  const auto parameter = [](std::uint64_t size, std::string_view name) {
    return utils::heap_block_bytes(size) + utils::string_copy_bytes(name.size());
  };
  constexpr std::uint64_t kRecordEntry = sizeof(MaterialRecord);
  // The held copies lie in blocks of 512 bytes of whole materials.
  constexpr std::uint64_t kHeldPerBlock = std::max<std::uint64_t>(1, 512 / sizeof(backend::Material));
  constexpr std::uint64_t kHeldBlock = utils::heap_block_bytes(kHeldPerBlock * sizeof(backend::Material));
  constexpr std::uint64_t kKept = utils::tree_node_bytes(sizeof(std::pair<const std::uint32_t, backend::Material>));
  // The workspace's note of each material it made, and the pairs of held
  // and made materials while they are matched.
  constexpr std::uint64_t kNoted = utils::heap_block_bytes(2 * sizeof(void*)) + 2 * sizeof(void*);
  constexpr std::uint64_t kMatched = 2 * sizeof(void*) + utils::heap_block_bytes(3 * sizeof(void*)) + sizeof(void*);
  std::uint64_t materials = 0;
  std::uint64_t bytes = 0;
  visit_elements(*list, [&](const json& entry) {
    ++materials;
    // Colours, shininess, the textures the record gives and the flags it
    // sets, in the order the material takes them.
    std::uint64_t count = 4;
    std::uint64_t parameters =
        3 * parameter(sizeof(ColorMetaData), "specular") + parameter(sizeof(RangeMetaData), "shineness");
    for (const SlotKeys& slot : kSlots) {
      if (!optional(entry, slot.texture_key)) continue;
      ++count;
      parameters += parameter(sizeof(TextureMetaData), slot.parameter);
    }
    // Like read_switch, a flag counts only when it is exactly "ON". For example, an entry with
    // Diffuse_tex and AlphaDiscard "ON" reaches count 6.
    for (const char* flag : {"AlphaDiscard", "Transparency"}) {
      if (optional_string(entry, flag) != "ON") continue;
      ++count;
      parameters += parameter(sizeof(CheckMetaData), "alpha discard");
    }
    // The list of parameter pointers, grown one at a time.
    parameters += utils::grown_list_bytes(count, sizeof(std::unique_ptr<MetaData>));
    // Held and made, each with its parameters.
    bytes += 2 * parameters + kKept + kNoted + kMatched;
  });
  // Rounds up: with 4 materials a block, 9 materials take 3 blocks.
  const std::uint64_t held_blocks = (materials + kHeldPerBlock - 1) / kHeldPerBlock;
  return bytes + utils::grown_list_bytes(materials, kRecordEntry) + held_blocks * kHeldBlock +
         utils::grown_list_bytes(held_blocks + 2, sizeof(void*)) + entries_bytes(materials);
}

void MaterialStore::read(const json& document) {
  // Every record is parsed before anything is made, so a malformed document makes no material.
  for (const MaterialRecord& record : parse(document)) {
    backend::Material* material = manager->create_material(record.type, record.name);
    apply(record, *material);
    add(material);
  }
}

// ---------------------------------------------------------------- detached

void DetachedMaterials::read(MaterialStore& store, const json& document) {
  // The records are kept so that attach can hand their names and types to the materials it makes.
  records_ = store.parse(document);
  for (const MaterialRecord& record : records_) {
    // Ids only need to be unique among the held materials. Nothing asks a
    // held material its name or type: the record keeps them, to be handed
    // on to the material made, so a set's names are copied only once.
    held_.emplace_back(std::string(), std::string(), static_cast<std::uint32_t>(held_.size() + 1));
    MaterialStore::apply(record, held_.back());
    // The store keeps the address, so held_ must keep its elements in place as it grows.
    store.add(&held_.back());
  }
}

// Makes one material through the manager for each record and puts it in the store wherever the
// held one stood. It returns the held-to-made pairs in record order.
std::vector<std::pair<backend::Material*, backend::Material*>> DetachedMaterials::attach(
    MaterialStore& store, backend::MaterialManager& manager) {
  std::vector<std::pair<backend::Material*, backend::Material*>> replaced;
  std::unordered_map<const backend::Material*, backend::Material*> made_of;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    // The names and types are moved out, so records_ no longer holds them afterwards.
    backend::Material* made = manager.create_material(std::move(records_[i].type), std::move(records_[i].name));
    MaterialStore::apply(records_[i], *made);
    replaced.emplace_back(&held_[i], made);
    made_of.emplace(&held_[i], made);
  }
  for (std::uint32_t i = 0; i < store.elements.size(); ++i) {
    // The made material takes the held one's position, keeping its ext_data and the positions
    // other files refer to. replace empties the key table, so the next find_index indexes again by
    // the new ids.
    if (const auto found = made_of.find(store.elements[i]); found != made_of.end()) store.replace(i, found->second);
  }
  return replaced;
}

}  // namespace corvan::k5
