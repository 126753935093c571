/*
 * Creates the Direct3D 11 device and everything that hangs off it, and hands out the contexts,
 * render graphs, render pass systems and swap chains that work on it. The constructor builds the
 * factory, adapter, device group, resource managers, worker and deferred-context budget as
 * members, and the destructor stops the worker before the rest are torn down. finish_queued_work
 * blocks the caller until the immediate context has finished all the work queued on it so far.
 */
#include "backend/graph/device.hpp"

#include <spdlog/logger.h>

#include <mutex>
#include <thread>

#include "backend/device/adapter.hpp"
#include "backend/device/errors.hpp"
#include "backend/device/swap_chain.hpp"
#include "backend/graph/deferred_context.hpp"
#include "backend/graph/immediate_context.hpp"
#include "backend/graph/render_graph.hpp"
#include "backend/graph/render_pass.hpp"
#include "backend/graph/worker_executor.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

namespace {

// hardware_concurrency may report 0 when the count is unknown. The budget is derived from whatever
// value it returns, and both values are logged.
std::uint64_t log_budget() {
  const unsigned threads = std::thread::hardware_concurrency();
  device_logger()->info("HW Concurrency {}", threads);
  const std::uint64_t budget = DeferredBudget::budget_for(threads);
  device_logger()->info("Max Def Context {}", budget);
  return budget;
}

}  // namespace

// Members are built in their declaration order, and the managers take their device from `group`.
DeviceDX11::DeviceDX11()
    : factory_(create_dxgi_factory()),
      adapter(choose_adapter(factory_.get())),
      group(create_d3d11_device(adapter.get())),
      meshes(group.device.get()),
      textures(group.device.get()),
      samplers(group),
      shaders(group.device.get()),
      pipelines(shaders, group),
      worker(WorkerExecutor::create()),
      budget(log_budget()) {}

DeviceDX11::~DeviceDX11() {
  // A removed device reports why, and the reason is logged before teardown.
  const HRESULT reason = group.device->GetDeviceRemovedReason();
  if (reason != S_OK) device_logger()->error("HR Error {}", hr_text(reason));
  // The worker drains before the budget, the managers and the device group
  // that its queued jobs still use.
  worker.reset();
}

bool DeviceDX11::is_running() { return worker->is_running(); }

std::shared_ptr<IDeviceContext<0>> DeviceDX11::create_immediate_context() {
  return std::make_shared<ImmediateContextImpl>(*this);
}

std::shared_ptr<IDeviceContext<1>> DeviceDX11::create_deferred_context() {
  return std::make_shared<DeferredContextImpl>(*this);
}

std::shared_ptr<IRenderGraph> DeviceDX11::create_render_graph() { return std::make_shared<RenderGraph>(*this); }

std::shared_ptr<IRenderPassSystem> DeviceDX11::create_render_pass_system() {
  return std::make_shared<RenderPassSystem>(*this);
}

std::shared_ptr<ISwapChain> DeviceDX11::create_swap_chain(ISurfaceContext* surface) {
  auto* dx11_surface = dynamic_cast<SurfaceContext*>(surface);
  // A surface that is not a Direct3D 11 SurfaceContext gets an empty pointer and an error log, not
  // a swap chain.
  if (dx11_surface == nullptr) {
    device_logger()->error("Surface Context Not Dx11 Derived");
    return {};
  }
  return std::make_shared<SwapChainDX11>(factory_.get(), group, dx11_surface, textures);
}

std::unique_ptr<Device> create_device() { return std::make_unique<DeviceDX11>(); }

void finish_queued_work(Device& device) {
  auto* dx11 = dynamic_cast<DeviceDX11*>(&device);
  // A device that is not a DeviceDX11 returns at once without waiting.
  if (!dx11) return;
  winrt::com_ptr<ID3D11Fence> fence;
  check_hr(dx11->d3d_device()->CreateFence(0, D3D11_FENCE_FLAG_NONE, IID_PPV_ARGS(fence.put())));
  {
    std::lock_guard lock(dx11->dev_group().mutex);
    // The fence reaches 1 once the work queued on the immediate context before this signal is
    // done. The lock is held only for the signal.
    check_hr(dx11->dev_group().context->Signal(fence.get(), 1));
  }
  // With a null event handle, SetEventOnCompletion blocks until the fence reaches 1.
  check_hr(fence->SetEventOnCompletion(1, nullptr));
}

}  // namespace corvan::backend
