/*
 * Implements the Direct3D 11 immediate context, where each call goes to one of DeviceDX11's
 * managers or works on the shared device context. Creation calls forward to the sampler, mesh,
 * texture, shader and pipeline managers. Reads and writes of textures and mesh buffers look up the
 * manager's record, take the device group's mutex and move bytes through a TextureStager or
 * BufferStager. Texture uploads first wait for the worker's posted lists, so that work submitted
 * earlier sees the old contents. Drawing, scissor and custom tasks are not carried out here; each
 * only logs an error.
 */
#include "backend/graph/immediate_context.hpp"

#include <spdlog/logger.h>

#include <mutex>
#include <stdexcept>

#include "backend/device/buffer_stager.hpp"
#include "backend/device/d3d_descriptions.hpp"
#include "backend/device/errors.hpp"
#include "backend/device/mesh_manager.hpp"
#include "backend/device/pipeline_manager.hpp"
#include "backend/device/pipeline_states.hpp"
#include "backend/device/sampler_manager.hpp"
#include "backend/device/shader_manager.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/device/texture_staging.hpp"
#include "backend/graph/descriptor_set.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/mesh_payload.hpp"
#include "backend/graph/worker_executor.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

// ---------------------------------------------------------------- creation

std::shared_ptr<Sampler> ImmediateContextImpl::create_sampler(const SamplerDesc& desc) {
  return device_->sampler_manager().create_sampler(desc);
}

void ImmediateContextImpl::update_sampler(std::int32_t id, const SamplerDesc& desc) {
  // The signed id is converted to the manager's unsigned id.
  device_->sampler_manager().update_sampler(static_cast<std::uint32_t>(id), desc);
}

std::uint32_t ImmediateContextImpl::get_index_count(const std::uint32_t& mesh) {
  const MeshBuffer& indices = device_->mesh_manager().at(mesh).index_buffer;
  if (!indices.buffer || indices.stride == 0) return 0;
  // Only whole strides count, and with no buffer or a zero stride the result is 0, which also
  // avoids a division by zero. Example: 602 bytes at stride 12 give 602 / 12 = 50 strides, so 50 *
  // 12 / 4 = 150 four-byte indices; the 2 leftover bytes are dropped.
  return dx11::byte_width(indices.buffer.get()) / indices.stride * indices.stride / 4;
}

std::uint32_t ImmediateContextImpl::get_primitive_count(const std::uint32_t& mesh) {
  const MeshBuffer& indices = device_->mesh_manager().at(mesh).index_buffer;
  if (!indices.buffer || indices.stride == 0) return 0;
  // One primitive per stride of the index buffer: 50 for the 602-byte buffer above.
  return dx11::byte_width(indices.buffer.get()) / indices.stride;
}

std::shared_ptr<Mesh> ImmediateContextImpl::create_mesh(const MeshMode& mode) {
  return device_->mesh_manager().create_mesh(mode);
}

std::shared_ptr<Texture> ImmediateContextImpl::create_texture(const std::string& name, const TextureDesc& desc,
                                                              bool render_target_only) {
  TextureManager& textures = device_->texture_manager();
  // A depth format always gets a depth texture. render_target_only only chooses between the two
  // colour kinds.
  if (utils::is_depth_type(desc.meta.format.type)) return textures.create_depth_texture(name, desc);
  return render_target_only ? textures.create_render_target(name, desc) : textures.create_render_texture(name, desc);
}

std::shared_ptr<Shader> ImmediateContextImpl::create_shader(const std::string& name, const ShaderDesc& desc) {
  return device_->shader_manager().create_shader(name, desc);
}

std::shared_ptr<GraphicsPipeline> ImmediateContextImpl::create_pipeline(const PipelineDesc& desc) {
  return device_->pipeline_manager().create_pipeline(desc);
}

std::shared_ptr<IDescriptorSet> ImmediateContextImpl::create_descriptor_set() {
  // Each call makes a new set bound to this device; none is cached.
  return std::make_shared<DescriptorImpl>(device_);
}

// ---------------------------------------------------------------- textures

std::vector<utils::Image<>> ImmediateContextImpl::read_level(std::uint32_t texture_id, std::uint32_t level) {
  TexData& record = device_->texture_manager().at(texture_id);
  DevGroup& group = device_->dev_group();
  // Direct3D 11's immediate device context is not free-threaded, so every staging copy here holds
  // the group mutex that the rest of the device shares.
  std::lock_guard lock(group.mutex);
  TextureStager stager(record.resource.get(), group.device.get(), group.context.get());
  return stager.read_subresource(level);
}

ImageList ImmediateContextImpl::read_texture(const ImageView& view) {
  return to_image_list(read_level(view.texture->id, view.level));
}

ImageList ImmediateContextImpl::read_sub_texture(const ImageView& view, const ReadOffset& offset,
                                                 const std::uint32_t& width, const std::uint32_t& height,
                                                 const std::uint32_t& count) {
  // A target other than 2D returns an empty list with a warning instead of throwing.
  if (view.texture->target != texture::target_type::texture_2d) {
    device_logger()->warn("Read Sub Texture not implmented for types other than texture 2D");
    return {};
  }
  TexData& record = device_->texture_manager().at(view.texture->id);
  DevGroup& group = device_->dev_group();
  std::lock_guard lock(group.mutex);
  // Only the region is copied back, not the whole level (a one-pixel pick of
  // a large target would otherwise read all of it).
  TextureStager stager(record.resource.get(), group.device.get(), group.context.get());
  return to_image_list(stager.read_region(view.level, offset.x, offset.y, width, height, offset.slice, count));
}

void ImmediateContextImpl::upload(const std::shared_ptr<Texture>& texture, const utils::Image<>* images, bool cube) {
  // A null texture is reported through fail before anything waits or locks.
  if (!texture) fail<excpt::InvalidConfigError>("Texture Empty");
  // Lists submitted before this reach the device only when the worker gets
  // to them, and one that samples the texture must read what it held until
  // now. Overtaken by the upload, the last frame's passes would show the
  // next frame's video, or only some of them would: a picture torn between
  // two video frames.
  device_->worker_executor().wait_for_posted();
  TexData& record = device_->texture_manager().at(texture->id);
  const D3D11_TEXTURE2D_DESC desc = dx11::description_of(record.resource.get());
  const utils::ImgSize& size = images[0].meta.size;
  // Only width and height are compared. A new size rebuilds the record's texture from
  // images[0].meta at once, so the staging copy writes into a texture of the right size. A change
  // of format at the same size rebuilds nothing.
  if (desc.Width != size.width || desc.Height != size.height) {
    tex_utils::reallocation_task(device_->d3d_device(), &record, images[0].meta)();
  }
  DevGroup& group = device_->dev_group();
  std::lock_guard lock(group.mutex);
  TextureStager stager(record.resource.get(), group.device.get(), group.context.get());
  // For a cube the array holds at least six faces, as update_cube_texture checks; otherwise only
  // images[0] is used.
  if (cube) {
    stager.upload_cube_level(images);
  } else {
    stager.upload_level(images[0]);
  }
}

void ImmediateContextImpl::update_texture(const std::shared_ptr<Texture>& texture, const utils::Image<>& image) {
  upload(texture, &image, false);
}

void ImmediateContextImpl::update_texture(const std::shared_ptr<Texture>& texture, utils::Image<>&& image) {
  // The rvalue image is only read, through the const overload; it is not moved from.
  update_texture(texture, static_cast<const utils::Image<>&>(image));
}

void ImmediateContextImpl::update_cube_texture(const std::shared_ptr<Texture>& texture, CubeFaces faces) {
  // Fewer than six faces throws before anything is waited for or locked. More than six are
  // accepted.
  if (faces.size() < 6) throw std::out_of_range("invalid vector subscript");
  upload(texture, faces.data(), true);
}

void ImmediateContextImpl::update_cube_texture(const std::shared_ptr<Texture>& texture,
                                               const std::vector<utils::Image<>>& faces) {
  update_cube_texture(texture, CubeFaces(faces));
}

bool ImmediateContextImpl::copy_texture(const ImageView& source, const ImageView& destination) {
  TextureManager& textures = device_->texture_manager();
  ID3D11Texture2D* src = textures.at(source.texture->id).resource.get();
  ID3D11Texture2D* dst = textures.at(destination.texture->id).resource.get();
  // This check runs after both records are looked up, so a missing record fails first.
  if (destination.texture->levels.empty()) throw std::out_of_range("invalid vector subscript");
  DevGroup& group = device_->dev_group();
  std::lock_guard lock(group.mutex);
  // The source level is copied into the destination level at 0,0,0, and the null box selects the
  // whole source level. The result is true whenever nothing threw.
  dx11::copy_subresource_region(group.context.get(), dst, destination.level, 0, 0, 0, src, source.level, nullptr);
  return true;
}

// ---------------------------------------------------------------- not for this context

void ImmediateContextImpl::draw_mesh_range(const std::uint32_t&, std::uint32_t, std::uint32_t) {
  // This and the next three methods change nothing. They only log at error level.
  device_logger()->error("Immediate Context Mesh Draw not Implemented");
}

void ImmediateContextImpl::draw_mesh(const std::uint32_t&) {
  device_logger()->error("Immediate Context Mesh Draw not Implemented");
}

void ImmediateContextImpl::set_scissor(const ScissorRect&) {
  device_logger()->error("Immediate Context Set Scissor not implemented");
}

void ImmediateContextImpl::run_custom_task(const CustomTask&) {
  device_logger()->error("GL Custom Task not Implemented");
}

// ---------------------------------------------------------------- mesh buffers

void ImmediateContextImpl::update_mesh_attribute(const std::uint32_t& mesh, std::any data,
                                                 const std::int32_t& component_type, std::uint32_t component_size,
                                                 std::uint32_t element_size, const std::int32_t& location) {
  DevGroup& group = device_->dev_group();
  std::lock_guard lock(group.mutex);
  MeshData& record = device_->mesh_manager().at(mesh);
  // Components per element: an element_size of 12 with a component_size of 4 gives 3, and a
  // component_size of 0 gives 0.
  const std::uint32_t n = component_size == 0 ? 0 : element_size / component_size;
  const auto bytes = mesh_payload::input_bytes(data, component_type, n, mesh_payload::Holding::const_pointer);
  // A payload that cannot be converted leaves the mesh's buffer untouched.
  if (!bytes) return;
  const auto size = static_cast<std::uint32_t>(bytes->size());
  const auto slot = static_cast<std::uint32_t>(location);
  auto it = record.vertex_buffers.find(slot);
  // The slot's buffer is rebuilt when it is missing or its byte width differs. The stride is 4 * n
  // bytes, so 100 three-component elements need 1200 bytes at stride 12.
  if (it == record.vertex_buffers.end() || !it->second.buffer || dx11::byte_width(it->second.buffer.get()) != size) {
    dx11::add_vertex_buffer(group.device.get(), record, slot, size, 4 * n, n);
  }
  BufferStager(group.device.get(), group.context.get()).update_vertex_buffer(record, slot, *bytes);
}

void ImmediateContextImpl::update_mesh_indices(const std::uint32_t& mesh, std::any data, std::uint32_t component_size,
                                               std::uint32_t element_size) {
  DevGroup& group = device_->dev_group();
  std::lock_guard lock(group.mutex);
  MeshData& record = device_->mesh_manager().at(mesh);
  const std::uint32_t n = component_size == 0 ? 0 : element_size / component_size;
  // Indices are always converted with component type 1, whatever the caller holds.
  const auto bytes = mesh_payload::input_bytes(data, 1, n, mesh_payload::Holding::const_pointer);
  if (!bytes) return;
  const auto size = static_cast<std::uint32_t>(bytes->size());
  // The index buffer is rebuilt only when it is missing or its byte width changes. A same-sized
  // update reuses the existing buffer.
  if (!record.index_buffer.buffer || dx11::byte_width(record.index_buffer.buffer.get()) != size) {
    dx11::set_index_buffer(group.device.get(), record, size, 4 * n, n);
  }
  BufferStager(group.device.get(), group.context.get()).update_index_buffer(record, *bytes);
}

namespace {
// Reads `buffer` whole into the vector `destination` points to, resized to
// the buffer's whole elements.
void read_into(DevGroup& group, ID3D11Buffer* buffer, const std::any& destination, std::int32_t component_type,
               std::uint32_t n) {
  // Only 2 to 4 components per element are read; any other n leaves the destination as it was. For
  // example, an element_size of 4 with a component_size of 4 gives n = 1.
  if (n < 2 || n > 4) return;
  const UINT size = dx11::byte_width(buffer);
  // Element count is the byte width over 4 * n: 1200 bytes with n = 3 gives 100 elements.
  auto bytes = mesh_payload::output_bytes(destination, component_type, n, size / (4 * n));
  if (!bytes) return;
  BufferStager stager(group.device.get(), group.context.get());
  // The buffer is copied into a staging buffer of the same size, which the CPU can map, and read
  // from there.
  auto stage = stager.create_read_stage(size);
  group.context->CopyResource(stage.get(), buffer);
  stager.read_buffer(stage.get(), *bytes);
}
}  // namespace

void ImmediateContextImpl::read_mesh_attribute(const std::uint32_t& mesh, std::any destination,
                                               const std::int32_t& component_type, std::uint32_t component_size,
                                               std::uint32_t element_size, const std::int32_t& location) {
  DevGroup& group = device_->dev_group();
  std::lock_guard lock(group.mutex);
  MeshData& record = device_->mesh_manager().at(mesh);
  auto it = record.vertex_buffers.find(static_cast<std::uint32_t>(location));
  // A missing slot or an empty buffer leaves the destination untouched.
  if (it == record.vertex_buffers.end() || !it->second.buffer) return;
  const std::uint32_t n = component_size == 0 ? 0 : element_size / component_size;
  read_into(group, it->second.buffer.get(), destination, component_type, n);
}

void ImmediateContextImpl::read_mesh_indices(const std::uint32_t& mesh, std::any destination,
                                             std::uint32_t component_size, std::uint32_t element_size) {
  DevGroup& group = device_->dev_group();
  std::lock_guard lock(group.mutex);
  MeshData& record = device_->mesh_manager().at(mesh);
  if (!record.index_buffer.buffer) return;
  const std::uint32_t n = component_size == 0 ? 0 : element_size / component_size;
  // Indices go through read_into with component type 1, under the same rule of 2 to 4 components.
  read_into(group, record.index_buffer.buffer.get(), destination, 1, n);
}

}  // namespace corvan::backend
