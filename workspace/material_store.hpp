#pragma once
// The workspace's materials: "materials.json" holds each material's name,
// shader, colours, shininess, flags, and its textures and samplers as
// positions in the texture and sampler stores.

#include <array>
#include <deque>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "plugins/contract/json_interfaces.hpp"
#include "workspace/index_store.hpp"

namespace corvan::backend {
class Material;
class MaterialManager;
class Sampler;
class Texture;
}  // namespace corvan::backend

namespace corvan::k5 {

class TextureStore;
class SamplerStore;

// One material as a file describes it, with its texture and sampler
// positions resolved.
struct MaterialRecord {
  struct Slot {
    std::shared_ptr<backend::Texture> texture;
    std::shared_ptr<backend::Sampler> sampler;
  };
  std::string name;
  std::string type;
  std::array<float, 4> ambient{};
  std::array<float, 4> diffuse{};
  std::array<float, 4> specular{};
  float shineness = 0.0f;
  bool alpha_discard = false;
  bool transparency = false;
  std::array<Slot, 3> slots;  // ambient, diffuse, specular
};

class MaterialStore : public IJsonSerialize, public IJsonDeserialize, public UniqueIndexStore<backend::Material*> {
 public:
  MaterialStore(backend::MaterialManager* manager, TextureStore* textures, SamplerStore* samplers)
      : manager(manager), textures(textures), samplers(samplers) {}

  std::uint64_t key(backend::Material* const& material) const override;

  // May add textures and samplers to their stores.
  nlohmann::json serialize() noexcept override;
  void deserialize(const nlohmann::json& document) noexcept override;
  // The throwing forms. `read` checks the whole document before it makes
  // any material, so a failed read leaves no material behind.
  nlohmann::json write();
  void read(const nlohmann::json& document);

  // The records of a document, every position resolved; throws on the
  // first fault and makes nothing.
  std::vector<MaterialRecord> parse(const nlohmann::json& document);
  // Gives the material the record's colours, textures with their own
  // samplers, shininess and flags.
  static void apply(const MaterialRecord& record, backend::Material& material);
  // What a workspace load makes of `document` beside the names it keeps,
  // at its most: each material as it is read (its record and a copy held
  // until the load is sure to succeed) and as the material manager keeps it,
  // and the store's entries. Worked out from the document, so that it is
  // charged before any of it is made, and a save counts the same.
  static std::uint64_t made_bytes(const nlohmann::json& document);

  void write_colour(nlohmann::json& record, const char* key, const std::array<float, 4>& colour);
  void reference_texture(nlohmann::json& record, const char* key, const std::shared_ptr<backend::Texture>& texture);
  void reference_sampler(nlohmann::json& record, const char* key, const std::shared_ptr<backend::Sampler>& sampler);

  const std::string& last_error() const { return last_error_; }

  backend::MaterialManager* manager;
  TextureStore* textures;
  SamplerStore* samplers;

 private:
  std::string last_error_;
};

// Materials read for a workspace load that may still fail: they live here,
// outside the material manager, until the load is sure to succeed.
class DetachedMaterials {
 public:
  // Reads the document into `store` with materials held here.
  void read(MaterialStore& store, const nlohmann::json& document);
  // Makes each held material in the manager, points the store's items at
  // the made ones and returns the replacement of each held pointer.
  std::vector<std::pair<backend::Material*, backend::Material*>> attach(MaterialStore& store,
                                                                        backend::MaterialManager& manager);

 private:
  std::deque<backend::Material> held_;
  std::vector<MaterialRecord> records_;
};

}  // namespace corvan::k5
