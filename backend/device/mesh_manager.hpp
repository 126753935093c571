#pragma once
// The device's registry of meshes and their GPU buffers.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "backend/device/map_at.hpp"
#include "platform/d3d11.hpp"
#include "platform/winrt.hpp"

namespace corvan::backend {

class Mesh {
 public:
  // Standard primitive modes; the mesh primitives use `triangles` (4).
  enum class draw_mode_std : std::uint32_t {
    points = 0,
    lines = 1,
    line_loop = 2,
    line_strip = 3,
    triangles = 4,
    triangle_strip = 5,
    triangle_fan = 6,
  };
  struct Patch {
    std::uint32_t value = 0;
  };
  using Mode = std::variant<draw_mode_std, Patch>;

  std::uint32_t id = 0;
  Mode mode;
  std::string name;
};

struct MeshBuffer {
  winrt::com_ptr<ID3D11Buffer> buffer;
  std::uint32_t stride = 0;      // bytes per element
  std::uint32_t components = 0;  // 32-bit values per element
};

struct MeshData {
  std::weak_ptr<Mesh> handle;
  std::map<std::uint32_t, MeshBuffer> vertex_buffers;  // by slot
  MeshBuffer index_buffer;
};

class MeshManager {
 public:
  explicit MeshManager(ID3D11Device* device);
  MeshManager(const MeshManager&) = delete;
  MeshManager& operator=(const MeshManager&) = delete;

  std::shared_ptr<Mesh> create_mesh(const Mesh::Mode& mode);

  // Throws std::out_of_range "invalid map<K, T> key" for an id without entry.
  MeshData& at(std::uint32_t id) { return map_at(meshes, id); }
  const MeshData& at(std::uint32_t id) const { return map_at(meshes, id); }
  std::size_t size() const { return meshes.size(); }
  ID3D11Device* d3d_device() const { return device; }

 private:
  struct Remover {
    MeshManager* manager;
    void operator()(Mesh* mesh) const;
  };

  ID3D11Device* device;
  std::map<std::uint32_t, MeshData> meshes;
  std::uint32_t next_id = 0;
};

}  // namespace corvan::backend
