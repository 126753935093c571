/*
 * Declares the DirectX 11 immediate context, which does all its work through the DeviceDX11 it
 * points to and does not own. It covers creating samplers, meshes, textures, shaders, pipelines
 * and descriptor sets, reading textures back, uploading or copying textures, and drawing or moving
 * mesh data. Mesh data arrives as std::any payloads of the shape set out in mesh_payload.hpp. The
 * calls for uniforms, active textures, sampler binding and descriptor-set binding are empty
 * overrides, so they do nothing on this context.
 */
#pragma once
// The synchronous side of the back end: resource creation, uploads,
// read-backs, copies and mesh-buffer access, finished when the call returns.

#include "backend/graph/device_context.hpp"

namespace corvan::backend {

class DeviceDX11;

// ImmediateCtx is a virtual base, so a class that reaches it by more than one path holds a single
// copy of it.
class ImmediateContextImpl : public IDeviceContext<0>, public virtual internal::ImmediateCtx {
 public:
  // Only the address is stored, so the device must outlive this context.
  explicit ImmediateContextImpl(DeviceDX11& device) : device_(&device) {}

  std::shared_ptr<Sampler> create_sampler(const SamplerDesc& desc) override;
  void update_sampler(std::int32_t id, const SamplerDesc& desc) override;
  std::uint32_t get_index_count(const std::uint32_t& mesh) override;
  std::uint32_t get_primitive_count(const std::uint32_t& mesh) override;
  std::shared_ptr<Mesh> create_mesh(const MeshMode& mode) override;
  std::shared_ptr<Texture> create_texture(const std::string& name, const TextureDesc& desc,
                                          bool render_target_only) override;
  std::shared_ptr<Shader> create_shader(const std::string& name, const ShaderDesc& desc) override;
  std::shared_ptr<GraphicsPipeline> create_pipeline(const PipelineDesc& desc) override;
  std::shared_ptr<IDescriptorSet> create_descriptor_set() override;

  // read_texture returns a whole view; read_sub_texture returns a width by height region starting
  // at offset, for count images.
  ImageList read_texture(const ImageView& view) override;
  ImageList read_sub_texture(const ImageView& view, const ReadOffset& offset, const std::uint32_t& width,
                             const std::uint32_t& height, const std::uint32_t& count) override;
  // The CubeFaces and vector overloads both fill a cube texture, and the two update_texture
  // overloads differ only in copying or moving the image.
  void update_cube_texture(const std::shared_ptr<Texture>& texture, CubeFaces faces) override;
  void update_texture(const std::shared_ptr<Texture>& texture, const utils::Image<>& image) override;
  void update_cube_texture(const std::shared_ptr<Texture>& texture, const std::vector<utils::Image<>>& faces) override;
  void update_texture(const std::shared_ptr<Texture>& texture, utils::Image<>&& image) override;
  bool copy_texture(const ImageView& source, const ImageView& destination) override;
  // The reserved slots and the empty binding calls below keep the interface complete; calling them
  // here changes no state.
  void reserved_1() override {}
  void reserved_2() override {}
  void reserved_3() override {}
  void set_uniform(UniformKey, std::any) override {}
  void reserved_4() override {}
  void set_active_texture() override {}
  void bind_sampler() override {}
  void bind_descriptor_set(std::int32_t, const std::shared_ptr<IDescriptorSet>&) override {}
  void draw_mesh_range(const std::uint32_t& mesh, std::uint32_t first, std::uint32_t count) override;
  void draw_mesh(const std::uint32_t& mesh) override;
  void set_scissor(const ScissorRect& rect) override;
  void run_custom_task(const CustomTask& task) override;
  // data must hold one of the payload types in mesh_payload.hpp; a payload of another type makes
  // std::any_cast throw std::bad_any_cast.
  void update_mesh_attribute(const std::uint32_t& mesh, std::any data, const std::int32_t& component_type,
                             std::uint32_t component_size, std::uint32_t element_size,
                             const std::int32_t& location) override;
  void update_mesh_indices(const std::uint32_t& mesh, std::any data, std::uint32_t component_size,
                           std::uint32_t element_size) override;
  // destination carries a pointer to the vector that receives the data; the reader resizes that
  // vector to the element count before filling it.
  void read_mesh_attribute(const std::uint32_t& mesh, std::any destination, const std::int32_t& component_type,
                           std::uint32_t component_size, std::uint32_t element_size,
                           const std::int32_t& location) override;
  void read_mesh_indices(const std::uint32_t& mesh, std::any destination, std::uint32_t component_size,
                         std::uint32_t element_size) override;

 private:
  // Gives the images of one mip level of the texture whose id is given.
  std::vector<utils::Image<>> read_level(std::uint32_t texture_id, std::uint32_t level);
  // images points to a single image, or to the faces of a cube when cube is true.
  void upload(const std::shared_ptr<Texture>& texture, const utils::Image<>* images, bool cube);

  // Not owned, and never reseated after construction.
  DeviceDX11* device_;
};

}  // namespace corvan::backend
