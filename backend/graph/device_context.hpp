#pragma once
// The one interface every piece of rendering code talks to the device through:
// IDeviceContext<0> is the immediate context (creates resources, reads and
// writes them at once), IDeviceContext<1> a deferred context (records a pass
// between begin and end and hands it to the worker thread with submit).

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "backend/device/mesh_manager.hpp"
#include "backend/device/texture_desc.hpp"
#include "foundation/image.hpp"

namespace corvan::backend {

class Texture;
class Sampler;
class Shader;
class GraphicsPipeline;
class IDescriptorSet;
struct ImageView;
struct SamplerDesc;
struct ShaderDesc;
struct PipelineDesc;

namespace excpt {
// An operation called out of order, or one its context does not support.
class InvalidFlowError : public std::runtime_error {
 public:
  explicit InvalidFlowError(const char* message) : std::runtime_error(message) {}
};
}  // namespace excpt

using ImageList = std::vector<std::unique_ptr<utils::Image<>>>;
// Moves each image of a read-back into its own entry of an ImageList.
inline ImageList to_image_list(std::vector<utils::Image<>>&& images) {
  ImageList list;
  list.reserve(images.size());
  for (auto& image : images) list.push_back(std::make_unique<utils::Image<>>(std::move(image)));
  return list;
}
using MeshMode = Mesh::Mode;
// Six images of one size and format in face order +X, -X, +Y, -Y, +Z, -Z.
using CubeFaces = std::span<const utils::Image<>>;

// x, y and first array slice of a region read.
struct ReadOffset {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t slice = 0;
};

struct ScissorRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// A key naming a uniform of another graphics back end; Direct3D 11 has none.
using UniformKey = std::uint32_t;
// A task for another graphics back end; Direct3D 11 runs none.
using CustomTask = std::function<void()>;

namespace internal {

class ImmediateCtx {
 public:
  virtual ~ImmediateCtx() = default;
  virtual std::shared_ptr<Sampler> create_sampler(const SamplerDesc& desc) = 0;
  virtual void update_sampler(std::int32_t id, const SamplerDesc& desc) = 0;
  virtual std::uint32_t get_index_count(const std::uint32_t& mesh) = 0;
  virtual std::uint32_t get_primitive_count(const std::uint32_t& mesh) = 0;
  virtual std::shared_ptr<Mesh> create_mesh(const MeshMode& mode) = 0;
  virtual std::shared_ptr<Texture> create_texture(const std::string& name, const TextureDesc& desc,
                                                  bool render_target_only) = 0;
  virtual std::shared_ptr<Shader> create_shader(const std::string& name, const ShaderDesc& desc) = 0;
  virtual std::shared_ptr<GraphicsPipeline> create_pipeline(const PipelineDesc& desc) = 0;
  virtual std::shared_ptr<IDescriptorSet> create_descriptor_set() = 0;
};

class DeferredCtx {
 public:
  virtual ~DeferredCtx() = default;
  virtual std::uint32_t get_state() = 0;
  virtual void begin() = 0;
  virtual void end() = 0;
  virtual std::future<void> submit() = 0;
  virtual void submit_with_callback(const std::function<void()>& callback) = 0;
};

}  // namespace internal

template <int N>
class IDeviceContext;

// The 23 operations in one order for both kinds; the result types of the
// reads and the copy differ: at once here, futures on the deferred context.
#define CORVAN_DEVICE_CONTEXT_OPERATIONS(READ_RESULT, COPY_RESULT)                                                 \
  virtual READ_RESULT read_texture(const ImageView& view) = 0;                                                     \
  virtual ImageList read_sub_texture(const ImageView& view, const ReadOffset& offset, const std::uint32_t& width,  \
                                     const std::uint32_t& height, const std::uint32_t& count) = 0;                 \
  virtual void update_cube_texture(const std::shared_ptr<Texture>& texture, CubeFaces faces) = 0;                  \
  virtual void update_texture(const std::shared_ptr<Texture>& texture, const utils::Image<>& image) = 0;           \
  virtual void update_cube_texture(const std::shared_ptr<Texture>& texture,                                        \
                                   const std::vector<utils::Image<>>& faces) = 0;                                  \
  virtual void update_texture(const std::shared_ptr<Texture>& texture, utils::Image<>&& image) = 0;                \
  virtual COPY_RESULT copy_texture(const ImageView& source, const ImageView& destination) = 0;                     \
  virtual void reserved_1() = 0;                                                                                   \
  virtual void reserved_2() = 0;                                                                                   \
  virtual void reserved_3() = 0;                                                                                   \
  virtual void set_uniform(UniformKey key, std::any value) = 0;                                                    \
  virtual void reserved_4() = 0;                                                                                   \
  virtual void set_active_texture() = 0;                                                                           \
  virtual void bind_sampler() = 0;                                                                                 \
  virtual void bind_descriptor_set(std::int32_t index, const std::shared_ptr<IDescriptorSet>& set) = 0;            \
  virtual void draw_mesh_range(const std::uint32_t& mesh, std::uint32_t first, std::uint32_t count) = 0;           \
  virtual void draw_mesh(const std::uint32_t& mesh) = 0;                                                           \
  virtual void set_scissor(const ScissorRect& rect) = 0;                                                           \
  virtual void run_custom_task(const CustomTask& task) = 0;                                                        \
  virtual void update_mesh_attribute(const std::uint32_t& mesh, std::any data, const std::int32_t& component_type, \
                                     std::uint32_t component_size, std::uint32_t element_size,                     \
                                     const std::int32_t& location) = 0;                                            \
  virtual void update_mesh_indices(const std::uint32_t& mesh, std::any data, std::uint32_t component_size,         \
                                   std::uint32_t element_size) = 0;                                                \
  virtual void read_mesh_attribute(const std::uint32_t& mesh, std::any destination,                                \
                                   const std::int32_t& component_type, std::uint32_t component_size,               \
                                   std::uint32_t element_size, const std::int32_t& location) = 0;                  \
  virtual void read_mesh_indices(const std::uint32_t& mesh, std::any destination, std::uint32_t component_size,    \
                                 std::uint32_t element_size) = 0;

template <>
class IDeviceContext<0> : public virtual internal::ImmediateCtx {
 public:
  CORVAN_DEVICE_CONTEXT_OPERATIONS(ImageList, bool)
};

template <>
class IDeviceContext<1> : public virtual internal::DeferredCtx {
 public:
  CORVAN_DEVICE_CONTEXT_OPERATIONS(std::future<ImageList>, std::future<bool>)
};

#undef CORVAN_DEVICE_CONTEXT_OPERATIONS

}  // namespace corvan::backend
