#pragma once
// The single-use recorder every pass body and asynchronous upload records on:
// begin (takes a budget unit), record, end, submit to the worker thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>

#include "backend/device/resource_tank.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "platform/d3d11.hpp"
#include "platform/winrt.hpp"

namespace corvan::backend {

enum class DeferredState : std::uint32_t { recording = 0, submitted = 1, ended = 2, ready = 3 };

using PipelineSource = std::function<std::shared_ptr<GraphicsPipeline>()>;

// What one recording's draws remember: the last mesh and range (so unchanged
// buffers are not bound again) and every buffer a recorded draw uses.
class DeferredDrawState {
 public:
  DeferredDrawState(DeviceDX11* device, const PipelineSource* pipeline_source,
                    winrt::com_ptr<ID3D11DeviceContext> context, ResourceTank* tank)
      : device_(device), pipeline_source_(pipeline_source), context_(std::move(context)), tank_(tank) {}

  void draw(std::uint32_t mesh_id, std::optional<std::uint32_t> first, std::optional<std::uint32_t> count);

 private:
  struct BufferOrder {
    bool operator()(const winrt::com_ptr<ID3D11Buffer>& a, const winrt::com_ptr<ID3D11Buffer>& b) const {
      return a.get() < b.get();
    }
  };

  DeviceDX11* device_;
  const PipelineSource* pipeline_source_;
  winrt::com_ptr<ID3D11DeviceContext> context_;
  [[maybe_unused]] ResourceTank* tank_;
  std::shared_ptr<Mesh> last_mesh_;
  std::optional<std::uint32_t> last_range_first_;
  std::optional<std::uint32_t> last_range_count_;
  std::set<winrt::com_ptr<ID3D11Buffer>, BufferOrder> kept_buffers_;
};

// Everything one recording needs until its command list has run on the worker.
class DeferredJobs {
 public:
  explicit DeferredJobs(DeviceDX11* device);
  DeferredJobs(const DeferredJobs&) = delete;
  DeferredJobs& operator=(const DeferredJobs&) = delete;

  // On the worker: pre-jobs, the command list under the device mutex, post-jobs.
  void execute();
  std::future<bool> copy_image_view(const ImageView& source, const ImageView& destination);
  std::future<ImageList> read_image_view(const ImageView& view);

  DeviceDX11* device;
  winrt::com_ptr<ID3D11DeviceContext> context;
  std::deque<std::function<void()>> pre_jobs;
  winrt::com_ptr<ID3D11CommandList> command_list;
  std::deque<std::function<void()>> post_jobs;
  ResourceTank tank;
  PipelineSource pipeline_source;
  DeferredDrawState draw_state;
  // Set on the worker once the command list has gone to the immediate
  // context: immediate work issued after that comes after the list's reads.
  std::atomic<bool> list_executed{false};
};

class DeferredContextImpl : public IDeviceContext<1>, public virtual internal::DeferredCtx {
 public:
  explicit DeferredContextImpl(DeviceDX11& device) : device_(&device) {}
  ~DeferredContextImpl() override;

  std::uint32_t get_state() override { return static_cast<std::uint32_t>(state_); }
  void begin() override;
  void end() override;
  std::future<void> submit() override;
  void submit_with_callback(const std::function<void()>& callback) override;
  void set_pipeline_source(const PipelineSource& source);
  // The Direct3D deferred context of the current recording.
  const winrt::com_ptr<ID3D11DeviceContext>& recording_context();

  std::future<ImageList> read_texture(const ImageView& view) override;
  ImageList read_sub_texture(const ImageView& view, const ReadOffset& offset, const std::uint32_t& width,
                             const std::uint32_t& height, const std::uint32_t& count) override;
  void update_cube_texture(const std::shared_ptr<Texture>& texture, CubeFaces faces) override;
  void update_texture(const std::shared_ptr<Texture>& texture, const utils::Image<>& image) override;
  void update_cube_texture(const std::shared_ptr<Texture>& texture, const std::vector<utils::Image<>>& faces) override;
  void update_texture(const std::shared_ptr<Texture>& texture, utils::Image<>&& image) override;
  std::future<bool> copy_texture(const ImageView& source, const ImageView& destination) override;
  void reserved_1() override {}
  void reserved_2() override {}
  void reserved_3() override {}
  void set_uniform(UniformKey key, std::any value) override;
  void reserved_4() override {}
  void set_active_texture() override;
  void bind_sampler() override;
  void bind_descriptor_set(std::int32_t index, const std::shared_ptr<IDescriptorSet>& set) override;
  void draw_mesh_range(const std::uint32_t& mesh, std::uint32_t first, std::uint32_t count) override;
  void draw_mesh(const std::uint32_t& mesh) override;
  void set_scissor(const ScissorRect& rect) override;
  void run_custom_task(const CustomTask&) override {}
  void update_mesh_attribute(const std::uint32_t& mesh, std::any data, const std::int32_t& component_type,
                             std::uint32_t component_size, std::uint32_t element_size,
                             const std::int32_t& location) override;
  void update_mesh_indices(const std::uint32_t& mesh, std::any data, std::uint32_t component_size,
                           std::uint32_t element_size) override;
  void read_mesh_attribute(const std::uint32_t& mesh, std::any destination, const std::int32_t& component_type,
                           std::uint32_t component_size, std::uint32_t element_size,
                           const std::int32_t& location) override;
  void read_mesh_indices(const std::uint32_t& mesh, std::any destination, std::uint32_t component_size,
                         std::uint32_t element_size) override;

 private:
  DeferredJobs& jobs();
  // Hands the recording to the worker; `finish` runs there after the budget
  // unit is back, with the failure of the execution if there was one.
  void post_recording(std::function<void(std::exception_ptr)> finish);

  DeviceDX11* device_;
  DeferredState state_ = DeferredState::ready;
  std::shared_ptr<DeferredJobs> jobs_;
  DeferredBudget::Unit unit_;
  bool begun_ = false;
  bool ended_ = false;
  bool submitted_ = false;
};

}  // namespace corvan::backend
