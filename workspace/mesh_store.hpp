#pragma once
// The workspace's meshes with their vertex data: "mesh_points.json".

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "plugins/contract/json_interfaces.hpp"
#include "workspace/index_store.hpp"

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
  // The throwing forms the workspace save and load use.
  nlohmann::json write();
  void read(const nlohmann::json& document);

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
