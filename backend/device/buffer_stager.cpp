/*
 * Moves bytes between the CPU and GPU buffers through staging buffers. A write maps a new
 * CPU-writable stage, fills it, unmaps it, and copies the whole stage into the mesh's index buffer
 * or a vertex buffer. A read maps a read stage and copies out as many bytes as both sides hold.
 */
#include "backend/device/buffer_stager.hpp"

#include <algorithm>
#include <cstring>

#include "backend/device/d3d_resources.hpp"
#include "backend/device/errors.hpp"
#include "backend/device/map_at.hpp"

namespace corvan::backend {

winrt::com_ptr<ID3D11Buffer> BufferStager::create_read_stage(std::uint32_t size) {
  return dx11::create_read_stage_buffer(device, size);
}

winrt::com_ptr<ID3D11Buffer> BufferStager::create_write_stage(std::span<const std::uint8_t> bytes) {
  winrt::com_ptr<ID3D11Buffer> stage =
      dx11::create_write_stage_buffer(device, static_cast<std::uint32_t>(bytes.size()));
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (context->Map(stage.get(), 0, D3D11_MAP_WRITE, 0, &mapped) != S_OK) {
    fail<excpt::MemoryAccessError>("Cannot Map Stage Buffer Write");
  }
  // An empty span is not copied, so no data pointer from it is ever dereferenced.
  if (!bytes.empty()) std::memcpy(mapped.pData, bytes.data(), bytes.size());
  context->Unmap(stage.get(), 0);
  return stage;
}

bool BufferStager::read_buffer(ID3D11Buffer* stage, std::span<std::uint8_t> destination) {
  D3D11_BUFFER_DESC desc{};
  stage->GetDesc(&desc);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (context->Map(stage, 0, D3D11_MAP_READ, 0, &mapped) != S_OK) return false;
  // Example: a 256-byte buffer read into a 100-byte destination copies 100 bytes.
  const std::size_t count = std::min<std::size_t>(desc.ByteWidth, destination.size());
  if (count > 0) std::memcpy(destination.data(), mapped.pData, count);
  context->Unmap(stage, 0);
  return true;
}

void BufferStager::update_index_buffer(MeshData& mesh, std::span<const std::uint8_t> bytes) {
  const winrt::com_ptr<ID3D11Buffer> stage = create_write_stage(bytes);
  // CopyResource copies whole resources, so the stage is sized from the bytes and must match the
  // target buffer.
  context->CopyResource(mesh.index_buffer.buffer.get(), stage.get());
}

void BufferStager::update_vertex_buffer(MeshData& mesh, std::uint32_t slot, std::span<const std::uint8_t> bytes) {
  MeshBuffer& target = map_at(mesh.vertex_buffers, slot);
  const winrt::com_ptr<ID3D11Buffer> stage = create_write_stage(bytes);
  context->CopyResource(target.buffer.get(), stage.get());
}

}  // namespace corvan::backend
