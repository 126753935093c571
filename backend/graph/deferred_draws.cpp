// Draws, bindings and resource updates recorded on a deferred context.
#include <fmt/format.h>
#include <spdlog/logger.h>

#include <array>
#include <mutex>
#include <string>

#include "backend/device/async_texture.hpp"
#include "backend/device/d3d_descriptions.hpp"
#include "backend/device/errors.hpp"
#include "backend/device/mesh_manager.hpp"
#include "backend/device/pipeline_manager.hpp"
#include "backend/device/pipeline_states.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/graph/deferred_context.hpp"
#include "backend/graph/descriptor_set.hpp"
#include "backend/graph/mesh_payload.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

namespace {
// A draw binds at most one stream per input slot the device has; kept on the
// stack, so recording a draw allocates nothing.
struct VertexStreams {
  static constexpr std::size_t kMax = D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT;
  std::array<ID3D11Buffer*, kMax> buffers{};
  std::array<UINT, kMax> strides{};
  std::array<UINT, kMax> offsets{};
  std::size_t count = 0;
};
}  // namespace

void DeferredDrawState::draw(std::uint32_t mesh_id, std::optional<std::uint32_t> first,
                             std::optional<std::uint32_t> count) {
  // Looking up `mesh_id` gives the record that holds the mesh's buffers; its `handle` is weak, so
  // once the mesh itself is gone the draw records nothing.
  MeshData& data = device_->mesh_manager().at(mesh_id);
  std::shared_ptr<Mesh> mesh = data.handle.lock();
  if (!mesh) return;
  // Calling `pipeline_source_` gives the pipeline current at this draw; its attribute list decides
  // which mesh streams are bound, one input slot per attribute, in order.
  const std::shared_ptr<GraphicsPipeline> pipeline = (*pipeline_source_)();
  // The record lives as long as `pipeline` is held.
  const std::vector<shader_loader::VertexAttribute>& attributes =
      device_->pipeline_manager().at(pipeline->id).desc.attributes;
  // Checked before the loop so that filling `streams` cannot write past its kMax entries.
  if (attributes.size() > VertexStreams::kMax) {
    fail<excpt::InvalidConfigError>(fmt::format("Pipeline {} Has {} Vertex Attributes, at most {} Supported",
                                                pipeline->id, attributes.size(), VertexStreams::kMax));
  }

  const bool ranged = first.has_value();
  // Bindings are skipped only when the last draw on this state used the same mesh and the same
  // range (or no range on either side). For example, two whole-mesh draws of one mesh in a row
  // bind once, while a draw of another mesh in between makes the next draw bind again.
  const bool same = mesh == last_mesh_ && (ranged ? (last_range_first_ == first && last_range_count_ == count)
                                                  : (!last_range_first_ && !last_range_count_));
  const bool bind = !same;

  VertexStreams streams;
  for (const auto& attribute : attributes) {
    auto it = data.vertex_buffers.find(static_cast<std::uint32_t>(attribute.resource_loc));
    // A missing slot, or a slot with no buffer, fails the draw before anything is recorded.
    if (it == data.vertex_buffers.end() || !it->second.buffer) {
      // Forget the last mesh: the next draw must bind its buffers afresh.
      last_mesh_.reset();
      last_range_first_.reset();
      last_range_count_.reset();
      fail<excpt::InvalidConfigError>(
          fmt::format("Mesh {} Doesn't Have Resource Id {}", mesh_id, attribute.resource_loc));
    }
    streams.buffers[streams.count] = it->second.buffer.get();
    streams.strides[streams.count] = it->second.stride;
    ++streams.count;
  }
  // The mesh is remembered before any draw call is made, so the next draw can skip binding. A
  // whole-mesh draw leaves any earlier range in place.
  last_mesh_ = mesh;
  if (ranged) {
    last_range_first_ = first;
    last_range_count_ = count;
  }
  // With no attributes, nothing is bound or drawn and no buffer is kept.
  if (streams.count == 0) return;

  if (bind) {
    context_->IASetVertexBuffers(0, static_cast<UINT>(streams.count), streams.buffers.data(), streams.strides.data(),
                                 streams.offsets.data());
  }
  ID3D11Buffer* indices = data.index_buffer.buffer.get();
  if (!ranged) {
    if (indices) {
      if (bind) context_->IASetIndexBuffer(indices, DXGI_FORMAT_R32_UINT, 0);
      // Indices are 32-bit, so the count is the byte width over 4. For example, a 1200-byte index
      // buffer draws 300 indices.
      context_->DrawIndexed(dx11::byte_width(indices) / 4, 0, 0);
    } else {
      // Without indices, the vertex count comes from the first stream. For example, 960 bytes at a
      // stride of 12 draws 80 vertices.
      context_->Draw(dx11::byte_width(streams.buffers[0]) / streams.strides[0], 0);
    }
  } else if (!indices) {
    device_logger()->warn("No Indices in Draw with Index");
  } else {
    if (bind) context_->IASetIndexBuffer(indices, DXGI_FORMAT_R32_UINT, 0);
    // The sum is taken in 64 bits, so first + count cannot wrap. For example, with 300 indices,
    // first 250 and count 60 give 310, which is more than 300, so the draw is only logged.
    if (dx11::byte_width(indices) / 4 >= static_cast<std::uint64_t>(*first) + *count) {
      context_->DrawIndexed(*count, *first, 0);
    } else {
      device_logger()->warn("Draw Index + offset doesn't match");
    }
  }
  // Every buffer the mesh holds is kept with the recording, including those in slots the pipeline
  // does not read, so a buffer the mesh record later replaces still lives while the recorded
  // commands use it.
  for (const auto& [slot, stream] : data.vertex_buffers) {
    if (stream.buffer) kept_buffers_.insert(stream.buffer);
  }
  if (data.index_buffer.buffer) kept_buffers_.insert(data.index_buffer.buffer);
}

void DeferredContextImpl::draw_mesh_range(const std::uint32_t& mesh, std::uint32_t first, std::uint32_t count) {
  jobs().draw_state.draw(mesh, first, count);
}

void DeferredContextImpl::draw_mesh(const std::uint32_t& mesh) {
  jobs().draw_state.draw(mesh, std::nullopt, std::nullopt);
}

// The cast to a reference throws std::bad_cast for a set that is not a DescriptorImpl. The index
// is stored on the set, so it also applies to the set's later applies.
void DeferredContextImpl::bind_descriptor_set(std::int32_t index, const std::shared_ptr<IDescriptorSet>& set) {
  auto& descriptor = dynamic_cast<DescriptorImpl&>(*set);
  descriptor.set_binding_index(index);
  DeferredJobs& recording = jobs();
  // Passing `jobs_` makes this recording a reader of the set's depth copies, so until its list
  // runs a later bind of the same binding makes a fresh copy rather than overwriting this one.
  descriptor.apply(recording.context.get(), jobs_);
}

void DeferredContextImpl::set_scissor(const ScissorRect& rect) {
  // D3D11_RECT takes left, top, right and bottom, so x 10 with width 100 gives a right edge of
  // 110.
  const D3D11_RECT scissor{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
  jobs().context->RSSetScissorRects(1, &scissor);
}

namespace {
// Records the write of `bytes` into a buffer that `ensure` makes when absent or
// of another size.
void record_buffer_write(ID3D11DeviceContext* context, ID3D11Buffer* buffer, std::span<const std::uint8_t> bytes) {
  // For a buffer the box spans bytes 0 to size along x, so only the first `size` bytes of the
  // buffer are written.
  const D3D11_BOX box{0, 0, 0, static_cast<UINT>(bytes.size()), 1, 1};
  context->UpdateSubresource(buffer, 0, &box, bytes.data(), static_cast<UINT>(bytes.size()), 1);
}

std::span<const std::uint8_t> payload(const std::any& data, std::int32_t component_type, std::uint32_t component_size,
                                      std::uint32_t element_size) {
  // `n` is the number of components per element. For example, element size 12 with component size
  // 4 gives 3, and a component size of 0 gives 0.
  const std::uint32_t n = component_size == 0 ? 0 : element_size / component_size;
  auto bytes = mesh_payload::input_bytes(data, component_type, n, mesh_payload::Holding::value);
  // Any payload that input_bytes cannot turn into bytes for this component type fails the update.
  if (!bytes) throw excpt::InvalidConfigError("Point Type not handled");
  return *bytes;
}
}  // namespace

void DeferredContextImpl::update_mesh_attribute(const std::uint32_t& mesh, std::any data,
                                                const std::int32_t& component_type, std::uint32_t component_size,
                                                std::uint32_t element_size, const std::int32_t& location) {
  DeferredJobs& recording = jobs();
  MeshData& record = device_->mesh_manager().at(mesh);
  const auto bytes = payload(data, component_type, component_size, element_size);
  const std::uint32_t n = element_size / component_size;
  const auto size = static_cast<std::uint32_t>(bytes.size());
  const auto slot = static_cast<std::uint32_t>(location);
  auto it = record.vertex_buffers.find(slot);
  // The vertex buffer is made anew only when the slot has no buffer or its byte width differs from
  // the new data. Otherwise the existing buffer is written in place.
  if (it == record.vertex_buffers.end() || !it->second.buffer || dx11::byte_width(it->second.buffer.get()) != size) {
    // The stride is 4 bytes per component. For example, n = 3 gives a 12-byte stride.
    dx11::add_vertex_buffer(device_->d3d_device(), record, slot, size, 4 * n, n);
  }
  record_buffer_write(recording.context.get(), record.vertex_buffers.at(slot).buffer.get(), bytes);
}

void DeferredContextImpl::update_mesh_indices(const std::uint32_t& mesh, std::any data, std::uint32_t component_size,
                                              std::uint32_t element_size) {
  DeferredJobs& recording = jobs();
  MeshData& record = device_->mesh_manager().at(mesh);
  // Indices are always read with component type 1, whatever the caller's data holds.
  const auto bytes = payload(data, 1, component_size, element_size);
  const std::uint32_t n = element_size / component_size;
  const auto size = static_cast<std::uint32_t>(bytes.size());
  if (!record.index_buffer.buffer || dx11::byte_width(record.index_buffer.buffer.get()) != size) {
    dx11::set_index_buffer(device_->d3d_device(), record, size, 4 * n, n);
  }
  record_buffer_write(recording.context.get(), record.index_buffer.buffer.get(), bytes);
}

void DeferredContextImpl::update_texture(const std::shared_ptr<Texture>& texture, const utils::Image<>& image) {
  if (!texture) fail<excpt::InvalidConfigError>("Texture Empty");
  DeferredJobs& recording = jobs();
  TexData& record = device_->texture_manager().at(texture->id);
  // Only a texture with exactly one array layer is accepted here. Cube maps, with 6 layers, go
  // through update_cube_texture.
  if (dx11::description_of(record.resource.get()).ArraySize != 1) {
    fail<excpt::InvalidConfigError>(fmt::format("Texture {} not Single 2D Texture", texture->id));
  }
  AsyncTextureUpdater updater(device_->d3d_device(), recording.pre_jobs, recording.tank, record, image);
  // prepare runs before run, which records the upload on this recording's context; `pre_jobs` and
  // `tank` let the updater leave work and data with the recording.
  updater.prepare();
  updater.run(recording.context.get());
}

void DeferredContextImpl::update_texture(const std::shared_ptr<Texture>& texture, utils::Image<>&& image) {
  // Forwards to the const-reference overload, so the image is read in place and not moved from.
  update_texture(texture, static_cast<const utils::Image<>&>(image));
}

void DeferredContextImpl::update_cube_texture(const std::shared_ptr<Texture>& texture, CubeFaces faces) {
  if (!texture) fail<excpt::InvalidConfigError>("Texture Empty");
  DeferredJobs& recording = jobs();
  TexData& record = device_->texture_manager().at(texture->id);
  if (dx11::description_of(record.resource.get()).ArraySize != 6) {
    fail<excpt::InvalidConfigError>(fmt::format("Texture {} not CubeMap 2D Texture", texture->id));
  }
  // Six faces are checked for before the updater reads them through faces.data().
  if (faces.size() < 6) throw std::out_of_range("invalid vector subscript");
  AsyncTextureUpdater updater(AsyncTextureUpdater::Cube{}, device_->d3d_device(), recording.pre_jobs, recording.tank,
                              record, faces.data());
  {
    // The cube's staging copy is filled through the immediate context.
    DevGroup& group = device_->dev_group();
    // The device group's lock is held only while prepare runs; run records on this recording's own
    // context outside it.
    std::lock_guard lock(group.mutex);
    updater.prepare();
  }
  updater.run(recording.context.get());
}

void DeferredContextImpl::update_cube_texture(const std::shared_ptr<Texture>& texture,
                                              const std::vector<utils::Image<>>& faces) {
  update_cube_texture(texture, CubeFaces(faces));
}

}  // namespace corvan::backend
