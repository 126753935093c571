#pragma once
// Stand-alone render passes: one recorded piece of GPU work with its targets,
// pipeline, clears and body, recorded at creation and submitted by execute.

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/device/pipeline_states.hpp"
#include "backend/graph/render_pass_config.hpp"
#include "platform/d3d11.hpp"
#include "platform/winrt.hpp"

namespace corvan::backend {

template <int N>
class IDeviceContext;
class DeviceDX11;
class DeferredContextImpl;
class GraphicsPipeline;
class Texture;

using PassBody = std::function<void(IDeviceContext<1>&)>;

class IRenderPass {
 public:
  // Waits for an executed pass that was not waited for.
  virtual ~IRenderPass() = default;
  virtual RenderPassTargets get_outputs() = 0;
  virtual void execute() = 0;
  // 0 never executed, 1 executed and running, 2 executed and finished.
  virtual std::int32_t status() = 0;
  virtual void wait() = 0;
};

class IRenderPassSystem {
 public:
  virtual ~IRenderPassSystem() = default;
  virtual std::shared_ptr<IRenderPass> create_pass(std::string_view name, const PassBody& body,
                                                   const std::shared_ptr<GraphicsPipeline>& pipeline,
                                                   const RenderPassTargets& targets,
                                                   const RenderPassConfig& config) = 0;
};

// The targets of one recording, bound with the pass's pipeline state.
struct RenderTargetBinding {
  winrt::com_ptr<ID3D11DeviceContext> context;
  std::vector<winrt::com_ptr<ID3D11RenderTargetView>> render_targets;
  winrt::com_ptr<ID3D11DepthStencilView> depth_stencil;
  std::shared_ptr<GraphicsPipeline> pipeline;
  const dx11::PassStates* states = nullptr;
  RenderPassConfig config;

  void apply();
};

// The Direct3D side of one pass, shared by stand-alone and render-graph passes.
class RenderPassState {
 public:
  RenderPassState(DeviceDX11* device, const std::shared_ptr<GraphicsPipeline>& pipeline,
                  const RenderPassConfig& config);
  ~RenderPassState();

  // Makes views of the targets, binds them with the pipeline state on
  // `context` and performs the configured clears.
  void bind_targets(const winrt::com_ptr<ID3D11DeviceContext>& context,
                    const std::vector<std::shared_ptr<Texture>>& colours, const std::shared_ptr<Texture>& depth);

 private:
  DeviceDX11* device_;
  std::shared_ptr<GraphicsPipeline> pipeline_;
  RenderPassConfig config_;
  std::optional<dx11::PassStates> states_;
  std::unique_ptr<RenderTargetBinding> binding_;
};

class RenderPassSystem : public IRenderPassSystem {
 public:
  explicit RenderPassSystem(DeviceDX11& device) : device_(&device) {}
  std::shared_ptr<IRenderPass> create_pass(std::string_view name, const PassBody& body,
                                           const std::shared_ptr<GraphicsPipeline>& pipeline,
                                           const RenderPassTargets& targets, const RenderPassConfig& config) override;

 private:
  DeviceDX11* device_;
};

class RenderPassImpl : public IRenderPass {
 public:
  RenderPassImpl(std::string_view name, DeviceDX11* device, std::shared_ptr<DeferredContextImpl> context,
                 const std::shared_ptr<GraphicsPipeline>& pipeline, const PassBody& body,
                 const RenderPassTargets& targets, const RenderPassConfig& config);
  ~RenderPassImpl() override;

  RenderPassTargets get_outputs() override { return targets_; }
  void execute() override;
  std::int32_t status() override;
  void wait() override;

 private:
  void record();

  std::string name_;
  DeviceDX11* device_;
  std::shared_ptr<DeferredContextImpl> context_;
  std::shared_ptr<GraphicsPipeline> pipeline_;
  PassBody body_;
  RenderPassTargets targets_;
  RenderPassConfig config_;
  RenderPassState state_;
  std::future<void> completion_;
  bool executed_ = false;
  bool finished_ = false;
};

}  // namespace corvan::backend
