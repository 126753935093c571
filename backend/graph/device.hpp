#pragma once
// The graphics back end's device: the one object through which the system
// obtains device contexts, render graphs, render-pass systems and swap chains.
// It lives beside the contexts and graphs it makes; the Direct3D objects and
// managers it owns come from the device folder below.

#include <cstdint>
#include <memory>
#include <string>

#include "backend/device/deferred_budget.hpp"
#include "backend/device/dev_group.hpp"
#include "backend/device/mesh_manager.hpp"
#include "backend/device/pipeline_manager.hpp"
#include "backend/device/sampler_manager.hpp"
#include "backend/device/shader_manager.hpp"
#include "backend/device/texture_manager.hpp"
#include "platform/dxgi.hpp"
#include "platform/winrt.hpp"

namespace corvan::backend {

template <int N>
class IDeviceContext;
class IRenderGraph;
class IRenderPassSystem;
class ISurfaceContext;
class ISwapChain;
class WorkerExecutor;

struct ApiInfo {
  std::int32_t version = 0;
  std::string name;
};

class Device {
 public:
  virtual ~Device() = default;
  virtual bool is_running() = 0;
  virtual std::shared_ptr<IDeviceContext<0>> create_immediate_context() = 0;
  virtual std::shared_ptr<IDeviceContext<1>> create_deferred_context() = 0;
  virtual std::shared_ptr<IRenderGraph> create_render_graph() = 0;
  virtual std::shared_ptr<IRenderPassSystem> create_render_pass_system() = 0;
  virtual int api_kind() = 0;
  virtual ApiInfo api_info() = 0;
  virtual std::shared_ptr<ISwapChain> create_swap_chain(ISurfaceContext* surface) = 0;
  virtual std::shared_ptr<void> reserved_a() = 0;
  virtual std::shared_ptr<void> reserved_b() = 0;
};

class DeviceDX11 : public Device {
 public:
  // Throws the exceptions of the factory, adapter and device creation.
  DeviceDX11();
  ~DeviceDX11() override;
  DeviceDX11(const DeviceDX11&) = delete;
  DeviceDX11& operator=(const DeviceDX11&) = delete;

  bool is_running() override;
  std::shared_ptr<IDeviceContext<0>> create_immediate_context() override;
  std::shared_ptr<IDeviceContext<1>> create_deferred_context() override;
  std::shared_ptr<IRenderGraph> create_render_graph() override;
  std::shared_ptr<IRenderPassSystem> create_render_pass_system() override;
  int api_kind() override { return 1; }
  ApiInfo api_info() override { return ApiInfo{11, "Direct X"}; }
  // Empty (and one error line) unless `surface` is a SurfaceContext.
  std::shared_ptr<ISwapChain> create_swap_chain(ISurfaceContext* surface) override;
  std::shared_ptr<void> reserved_a() override { return {}; }
  std::shared_ptr<void> reserved_b() override { return {}; }

  // What the contexts, passes and render graphs of this device work with.
  DevGroup& dev_group() { return group; }
  ID3D11Device* d3d_device() { return group.device.get(); }
  IDXGIFactory* factory() { return factory_.get(); }
  MeshManager& mesh_manager() { return meshes; }
  TextureManager& texture_manager() { return textures; }
  SamplerManager& sampler_manager() { return samplers; }
  ShaderManager& shader_manager() { return shaders; }
  PipelineManager& pipeline_manager() { return pipelines; }
  WorkerExecutor& worker_executor() { return *worker; }
  DeferredBudget& deferred_budget() { return budget; }

 private:
  winrt::com_ptr<IDXGIFactory> factory_;
  winrt::com_ptr<IDXGIAdapter> adapter;
  DevGroup group;
  MeshManager meshes;
  TextureManager textures;
  SamplerManager samplers;
  ShaderManager shaders;
  PipelineManager pipelines;
  std::unique_ptr<WorkerExecutor> worker;
  DeferredBudget budget;
};

// A new DeviceDX11; every exception of its construction passes to the caller.
std::unique_ptr<Device> create_device();

// Waits until the device has carried out everything asked of it so far: its
// uploads have run, and the copies they went through are let go.
void finish_queued_work(Device& device);

}  // namespace corvan::backend
