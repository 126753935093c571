/*
 * Binds a pass's output textures on a deferred context and runs the standalone pass objects.
 * RenderPassState builds the pipeline's D3D11 state once in its constructor. bind_targets creates
 * render-target and depth-stencil views, stores them with that state in a RenderTargetBinding, and
 * apply sets and clears them on the recording context. RenderPassImpl records its commands once,
 * at construction. execute submits them, while status, wait and the destructor follow the
 * completion future.
 */
#include "backend/graph/render_pass.hpp"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <chrono>
#include <exception>
#include <stdexcept>

#include "backend/device/d3d_descriptions.hpp"
#include "backend/device/errors.hpp"
#include "backend/device/pipeline_manager.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/graph/deferred_context.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/failure_log.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

namespace {
// Without a blend in the config, nullopt is passed on and make_depth_state gets no output-merger
// override.
std::optional<OutputMergerDesc> own_states(const RenderPassConfig& config) {
  if (!config.blend) return std::nullopt;
  return to_output_merger(*config.blend);
}

// Returns the D3D11 texture only if its description carries needed_flag. Otherwise it logs
// log_format with the texture name and throws std::runtime_error with message.
ID3D11Texture2D* bound_resource(DeviceDX11* device, const Texture& texture, UINT needed_flag, const char* log_format,
                                const char* message) {
  ID3D11Texture2D* resource = device->texture_manager().at(texture.id).resource.get();
  if ((dx11::description_of(resource).BindFlags & needed_flag) == 0) {
    device_logger()->error(fmt::runtime(log_format), texture.name);
    throw std::runtime_error(message);
  }
  return resource;
}
}  // namespace

RenderPassState::RenderPassState(DeviceDX11* device, const std::shared_ptr<GraphicsPipeline>& pipeline,
                                 const RenderPassConfig& config)
    : device_(device), pipeline_(pipeline), config_(config) {
  // With a null pipeline states_ stays empty, so apply later sets targets and clears but no
  // pipeline state.
  if (pipeline_) {
    states_.emplace(dx11::make_depth_state(device_->pipeline_manager(), device_->shader_manager(),
                                           device_->d3d_device(), pipeline_->id, own_states(config_)));
  }
}

RenderPassState::~RenderPassState() = default;

// If a view check or creation throws, binding_ is not replaced and nothing is applied.
void RenderPassState::bind_targets(const winrt::com_ptr<ID3D11DeviceContext>& context,
                                   const std::vector<std::shared_ptr<Texture>>& colours,
                                   const std::shared_ptr<Texture>& depth) {
  ID3D11Device* d3d = device_->d3d_device();
  auto binding = std::make_unique<RenderTargetBinding>();
  binding->context = context;
  binding->render_targets.reserve(colours.size());
  for (const auto& colour : colours) {
    ID3D11Texture2D* resource = bound_resource(device_, *colour, D3D11_BIND_RENDER_TARGET,
                                               "Bind Render Target not present in create render target view for {} ",
                                               "Bind Render Target not present ");
    D3D11_RENDER_TARGET_VIEW_DESC view_desc{};
    // Each view takes the pixel format of mip level 0 and targets slice 0 only.
    view_desc.Format = dx11::to_dxgi_format(colour->levels.at(0).meta.format);
    view_desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    view_desc.Texture2D.MipSlice = 0;
    winrt::com_ptr<ID3D11RenderTargetView> view;
    check_hr(d3d->CreateRenderTargetView(resource, &view_desc, view.put()));
    binding->render_targets.push_back(std::move(view));
  }
  if (depth) {
    ID3D11Texture2D* resource = bound_resource(device_, *depth, D3D11_BIND_DEPTH_STENCIL, "Bind Depth Stencil {}",
                                               "Bind Depth Stencil not present");
    D3D11_DEPTH_STENCIL_VIEW_DESC view_desc{};
    view_desc.Format = dx11::to_dxgi_format(depth->levels.at(0).meta.format);
    view_desc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    view_desc.Flags = 0;
    view_desc.Texture2D.MipSlice = 0;
    check_hr(d3d->CreateDepthStencilView(resource, &view_desc, binding->depth_stencil.put()));
  }
  binding->pipeline = pipeline_;
  // states_ is set only in the constructor and binding_ belongs to this object, so the pointer
  // stays valid as long as the binding.
  binding->states = states_ ? &*states_ : nullptr;
  binding->config = config_;
  // Replacing binding_ releases the views from any earlier call.
  binding_ = std::move(binding);
  binding_->apply();
}

// Targets are set before any clear, so the clears act on the views just bound.
void RenderTargetBinding::apply() {
  std::vector<ID3D11RenderTargetView*> views;
  views.reserve(render_targets.size());
  for (const auto& view : render_targets) views.push_back(view.get());
  context->OMSetRenderTargets(static_cast<UINT>(views.size()), views.data(), depth_stencil.get());
  if (states) dx11::apply_pipeline_state(*states, context.get());
  // The same clear colour is applied to every colour target.
  if (config.clear_colour) {
    for (const auto& view : render_targets) context->ClearRenderTargetView(view.get(), config.clear_colour->data());
  }
  if (depth_stencil) {
    // A depth clear wins over a stencil clear: with both configured only depth is cleared, and the
    // stencil is cleared only when no depth clear is set.
    if (config.clear_depth) {
      context->ClearDepthStencilView(depth_stencil.get(), D3D11_CLEAR_DEPTH, static_cast<float>(*config.clear_depth),
                                     0);
    } else if (config.clear_stencil) {
      context->ClearDepthStencilView(depth_stencil.get(), D3D11_CLEAR_STENCIL, 0.0f,
                                     static_cast<UINT8>(*config.clear_stencil & 0xFFu));
    }
  }
}

std::shared_ptr<IRenderPass> RenderPassSystem::create_pass(std::string_view name, const PassBody& body,
                                                           const std::shared_ptr<GraphicsPipeline>& pipeline,
                                                           const RenderPassTargets& targets,
                                                           const RenderPassConfig& config) {
  // The device's deferred context is used as a DeferredContextImpl, the type RenderPassImpl
  // records on.
  auto context = std::static_pointer_cast<DeferredContextImpl>(device_->create_deferred_context());
  return std::make_shared<RenderPassImpl>(name, device_, std::move(context), pipeline, body, targets, config);
}

RenderPassImpl::RenderPassImpl(std::string_view name, DeviceDX11* device, std::shared_ptr<DeferredContextImpl> context,
                               const std::shared_ptr<GraphicsPipeline>& pipeline, const PassBody& body,
                               const RenderPassTargets& targets, const RenderPassConfig& config)
    : name_(name),
      device_(device),
      context_(std::move(context)),
      pipeline_(pipeline),
      body_(body),
      targets_(targets),
      config_(config),
      state_(device, pipeline, config) {
  // state_ is built in the initialiser list, so it exists before record() binds targets through
  // it. Recording happens once here, and execute only submits.
  record();
}

// A null pipeline ends an empty recording, so binding and the body are skipped.
void RenderPassImpl::record() {
  context_->begin();
  context_->set_pipeline_source([pipeline = pipeline_] { return pipeline; });
  if (!pipeline_) {
    device_logger()->warn("Render Pass with Empty G Pipeline Called");
    context_->end();
    return;
  }
  // Both an absent depth and a present null pointer give no depth-stencil view.
  std::shared_ptr<Texture> depth = targets_.depth ? *targets_.depth : nullptr;
  state_.bind_targets(context_->recording_context(), targets_.colours, depth);
  if (body_) {
    device_logger()->debug("Recording {} Pass", name_);
    body_(*context_);
  }
  context_->end();
}

// Blocks only for a pass that was submitted and not yet waited on. A failure is logged, not
// thrown, because it happens inside a destructor.
RenderPassImpl::~RenderPassImpl() {
  if (!executed_ || !completion_.valid()) return;
  device_logger()->debug("Wait {} Pass", name_);
  try {
    completion_.get();
  } catch (...) {
    log_current_exception(fmt::format("Render Pass {} Failed", name_));
  }
}

void RenderPassImpl::execute() {
  device_logger()->debug("Executing {} Pass", name_);
  // A repeated execute replaces completion_, dropping the earlier future.
  auto completion = context_->submit();
  completion_ = std::move(completion);
  executed_ = true;
}

// 0 means not submitted, 1 means submitted and running, and 2 means finished, tested without
// blocking by a zero-length wait_for.
std::int32_t RenderPassImpl::status() {
  if (!executed_) return 0;
  // Once wait() has taken the completion, the pass is known to be finished.
  if (!completion_.valid()) return finished_ ? 2 : 1;
  return completion_.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? 2 : 1;
}

void RenderPassImpl::wait() {
  device_logger()->debug("Wait {} Pass", name_);
  // A pass that was never submitted throws InvalidFlowError; a second wait returns at once.
  if (!executed_) fail<excpt::InvalidFlowError>("Render Pass Not Submitted");
  if (!completion_.valid()) return;
  std::future<void> completion = std::move(completion_);
  // finished_ is set before get, so a pass whose get throws still reports status 2, and the
  // destructor does not wait on it again.
  finished_ = true;
  completion.get();
}

}  // namespace corvan::backend
