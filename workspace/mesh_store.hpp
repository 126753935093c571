#pragma once
// The workspace's meshes with their vertex data: "mesh_points.json".

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "foundation/json_file.hpp"
#include "plugins/contract/json_interfaces.hpp"
#include "workspace/index_store.hpp"
#include "workspace/load_cost.hpp"

namespace corvan::backend {
class Device;
struct MeshWrapper;
}  // namespace corvan::backend

namespace corvan::k5 {

class MeshStore : public IJsonSerialize,
                  public IJsonDeserialize,
                  public UniqueIndexStore<std::shared_ptr<backend::MeshWrapper>> {
 public:
  explicit MeshStore(backend::Device* device) : device(device) {}

  std::uint64_t key(const std::shared_ptr<backend::MeshWrapper>& mesh) const override;

  nlohmann::json serialize() noexcept override;
  void deserialize(const nlohmann::json& document) noexcept override;
  nlohmann::json write();
  // The throwing form the workspace load uses: each mesh is charged to the
  // load's memory before it is made ("Cannot make the mesh \"<name>\": ...").
  void read(const nlohmann::json& document);

  // mesh_points.json as the workspace save writes it: its vertex lists make
  // it by far the largest document, a few hundred bytes of text and values
  // for each vertex the device holds in twelve, so its text is made list by
  // list without the values, and what it takes is known before it is made.
  struct Document {
    std::uint64_t text_bytes = 0;
    utils::JsonCost cost;          // what parsing the text charges
    std::uint64_t kept_names = 0;  // what a load keeps of its names
    std::vector<LoadCost> meshes;  // what making each mesh back takes, in order
    // The triangles each mesh draws, in order (see DrawnFrames::read_meshes).
    std::vector<std::uint64_t> triangles;
  };
  // Works it out from the meshes' lists, one mesh at a time, making nothing.
  Document measure();
  // Its text, the very bytes json_values::to_file_text(write()) gives, of the
  // length measure() gave.
  std::string write_text(std::uint64_t text_bytes);

  const std::string& last_error() const { return last_error_; }

  backend::Device* device;

 private:
  std::string last_error_;
};

// Writes or reads one mesh: its name, its dynamic flag and its seven lists.
class MeshLoadSaver2 : public IJsonSerialize, public IJsonDeserialize {
 public:
  MeshLoadSaver2(std::shared_ptr<backend::MeshWrapper> mesh, backend::Device* device)
      : mesh(std::move(mesh)), device(device) {}

  nlohmann::json serialize() noexcept override;
  void deserialize(const nlohmann::json& entry) noexcept override;
  nlohmann::json write();
  void read(const nlohmann::json& entry);

  std::shared_ptr<backend::MeshWrapper> mesh;
  backend::Device* device;
};

}  // namespace corvan::k5
