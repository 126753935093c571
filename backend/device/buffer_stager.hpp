#pragma once
// Moves bytes between the CPU and mesh buffers through staging buffers. Built
// on the stack for one operation; the caller holds the device mutex.

#include <cstdint>
#include <span>

#include "backend/device/mesh_manager.hpp"
#include "platform/d3d11.hpp"
#include "platform/winrt.hpp"

namespace corvan::backend {

class BufferStager {
 public:
  BufferStager(ID3D11Device* device, ID3D11DeviceContext* context) : device(device), context(context) {}

  winrt::com_ptr<ID3D11Buffer> create_read_stage(std::uint32_t size);
  // Throws excpt::MemoryAccessError "Cannot Map Stage Buffer Write" when the stage cannot be mapped.
  winrt::com_ptr<ID3D11Buffer> create_write_stage(std::span<const std::uint8_t> bytes);
  // Copies min(buffer size, destination size) bytes; false when the map fails.
  bool read_buffer(ID3D11Buffer* stage, std::span<std::uint8_t> destination);
  void update_index_buffer(MeshData& mesh, std::span<const std::uint8_t> bytes);
  // Throws std::out_of_range when the mesh has no buffer at `slot`.
  void update_vertex_buffer(MeshData& mesh, std::uint32_t slot, std::span<const std::uint8_t> bytes);

 private:
  ID3D11Device* device;
  ID3D11DeviceContext* context;
};

}  // namespace corvan::backend
