/*
 * Hands out meshes as shared_ptrs whose deleter erases the registry entry. Each MeshData therefore
 * lives exactly as long as the last handle to its mesh. Ids start at 1 and are not reused.
 */
#include "backend/device/mesh_manager.hpp"

#include <spdlog/logger.h>

#include "foundation/loggers.hpp"

namespace corvan::backend {

MeshManager::MeshManager(ID3D11Device* device_) : device(device_) {}

std::shared_ptr<Mesh> MeshManager::create_mesh(const Mesh::Mode& mode) {
  const std::uint32_t id = ++next_id;
  auto* raw = new Mesh{id, mode, std::string()};
  std::shared_ptr<Mesh> handle(raw, Remover{this});
  meshes.emplace(id, MeshData{handle, {}, {}});
  device_logger()->debug("Create Mesh");
  return handle;
}

void MeshManager::Remover::operator()(Mesh* mesh) const {
  device_logger()->debug("Remove Mesh");
  // The deleter reaches back through a raw manager pointer, so the manager must outlive every mesh
  // handle.
  manager->meshes.erase(mesh->id);
  delete mesh;
}

}  // namespace corvan::backend
