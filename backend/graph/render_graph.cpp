/*
 * Runs a declared render graph. add_pass executes a pass's setup with the builder pointed at that
 * pass. compile hands the recorded usages to the compiler, which picks an order and transient
 * textures. execute then records and submits each pass in that order on a new deferred context.
 * Only the future of the most recent submission is kept; wait, reset and the destructor block on
 * it. Imported textures must already have the render-target or depth-stencil bind flag in their
 * D3D11 description.
 */
#include "backend/graph/render_graph.hpp"

#include <spdlog/logger.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "backend/device/d3d_descriptions.hpp"
#include "backend/device/swap_chain.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/graph/deferred_context.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/failure_log.hpp"
#include "backend/graph/render_pass.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

namespace {
// The input textures of one running pass body.
class RenderPassResourceI : public RenderPassResource {
 public:
  // texture comes from the registry for the token whose id and name are stored next to it.
  struct Entry {
    std::shared_ptr<Texture> texture;
    std::uint32_t id = 0;
    std::string name;
  };

  explicit RenderPassResourceI(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  // Tokens are looked up by id, and results follow the token order of resource. An unknown id is
  // logged and skipped, and an entry with a null texture is skipped without a log.
  std::vector<std::pair<std::string, std::shared_ptr<Texture>>> get_textures(
      const RenderGraphResource& resource) override {
    std::vector<std::pair<std::string, std::shared_ptr<Texture>>> result;
    for (const ResourceToken& token : resource.tokens) {
      auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == token.id; });
      if (it == entries_.end()) {
        device_logger()->error("Token id {} {} not present ", token.id, token.name);
        continue;
      }
      if (it->texture) result.emplace_back(it->name, it->texture);
    }
    return result;
  }

 private:
  std::vector<Entry> entries_;
};

UINT bind_flags(DeviceDX11& device, const Texture& texture) {
  return dx11::description_of(device.texture_manager().at(texture.id).resource.get()).BindFlags;
}
}  // namespace

// A null pipeline still ends and submits the context, but with nothing recorded: no targets are
// bound and the body does not run.
std::future<void> RenderPassWrap::execute(std::shared_ptr<DeferredContextImpl>& context) {
  context->begin();
  context->set_pipeline_source([pipeline = pipeline] { return pipeline; });
  if (!pipeline) {
    device_logger()->warn("Render Pass with Empty G Pipeline Called");
    context->end();
    return context->submit();
  }
  std::vector<std::shared_ptr<Texture>> colours;
  colours.reserve(data.output.colour.size());
  // Colour tokens keep their order, so binding slot i gets the texture of colour token i.
  for (const ResourceToken& token : data.output.colour) colours.push_back(registry->get_texture(token));
  std::shared_ptr<Texture> depth = data.output.depth ? registry->get_texture(*data.output.depth) : nullptr;
  {
    RenderPassState state(device, pipeline, configuration);
    state.bind_targets(context->recording_context(), colours, depth);
  }
  std::vector<RenderPassResourceI::Entry> entries;
  entries.reserve(data.input.tokens.size());
  for (const ResourceToken& token : data.input.tokens) {
    entries.push_back({registry->get_texture(token), token.id, token.name});
  }
  RenderPassResourceI resources(std::move(entries));
  // With no body the pass still submits its target binding and clears.
  if (body) {
    device_logger()->debug("Executing {} Pass", number);
    body(data, resources, *context);
  }
  context->end();
  return context->submit();
}

RenderGraph::RenderGraph(DeviceDX11& device)
    : device_(&device),
      pool_(&device.texture_manager()),
      registry_(&device.texture_manager()),
      builder_(&targets_, &passes_, &registry_),
      compiler_(&device, &pool_, &registry_, &targets_) {}

RenderGraph::~RenderGraph() {
  // Submitted passes may still be queued: let them run before their
  // textures and records go away.
  try {
    wait();
  } catch (...) {
    log_current_exception("Render Graph Pass Failed");
  }
}

ResourceInfo RenderGraph::get_resource_info(const std::uint32_t& token_id) {
  const ResourceDesc& desc = registry_.desc(token_id);
  return ResourceInfo{desc.meta.format, desc.meta.size};
}

PassData RenderGraph::add_pass(std::string_view name, const Setup& setup, const Body& body,
                               const std::shared_ptr<GraphicsPipeline>& pipeline) {
  const std::string key(name);
  // try_emplace keeps an existing pass of the same name, so a repeated name runs setup again on
  // the same PassData while its pipeline and body are replaced.
  RenderPassWrap& pass = passes_.try_emplace(key, device_, &registry_).first->second;
  builder_.set_current_pass(key);
  try {
    setup(builder_, pass.data);
  } catch (...) {
    // The current pass is cleared on both paths, so builder calls made outside a setup throw
    // instead of being credited to this pass.
    builder_.set_current_pass(std::nullopt);
    throw;
  }
  builder_.set_current_pass(std::nullopt);
  pass.pipeline = pipeline;
  if (body) {
    // Adapts the caller's body, which takes IDeviceContext<1>&, to the wrapper's signature, which
    // takes DeferredContextImpl&.
    pass.body = [body](const PassData& data, RenderPassResource& resources, DeferredContextImpl& context) {
      body(data, resources, context);
    };
  } else {
    pass.body = nullptr;
  }
  return pass.data;
}

// The entry is added before the checks, so a texture that fails one leaves the entry and any
// tokens already registered in place.
RenderGraphTarget& RenderGraph::import_targets(const std::vector<std::shared_ptr<Texture>>& colours,
                                               const std::optional<std::shared_ptr<Texture>>& depth) {
  RenderGraphTarget& entry = targets_.add_entry();
  for (const auto& colour : colours) {
    if ((bind_flags(*device_, *colour) & D3D11_BIND_RENDER_TARGET) == 0) {
      device_logger()->error("DX 11 Col Texture {} not Render Target", colour->id);
      throw std::runtime_error("Dx 11 Col Texture not render Target");
    }
    ResourceToken token = registry_.register_texture(colour);
    entry.tokens.push_back(token);
    entry.colour.push_back(std::move(token));
  }
  // A depth that is nullopt and one holding a null pointer are both treated as no depth.
  if (depth && *depth) {
    const auto& texture = *depth;
    if ((bind_flags(*device_, *texture) & D3D11_BIND_DEPTH_STENCIL) == 0) {
      device_logger()->error("DX 11 Dep Texture {} not Depth Stencil Texture", texture->id);
      throw std::runtime_error("Dx 11 Dep Texture not Depth Stencil Texture");
    }
    ResourceToken token = registry_.register_texture(texture);
    entry.tokens.push_back(token);
    entry.depth = std::move(token);
  }
  return entry;
}

RenderGraphTarget& RenderGraph::import_target(const std::shared_ptr<Texture>& colour) {
  return import_targets({colour}, std::nullopt);
}

// Unlike import_targets, tokens is left empty and no bind flags are checked; only colour and depth
// are set.
RenderGraphTarget& RenderGraph::import_swap_chain(SwapChainDX11& swap_chain) {
  RenderGraphTarget& entry = targets_.add_entry();
  entry.colour.push_back(registry_.register_texture(swap_chain.back_buffer()));
  entry.depth = registry_.register_texture(swap_chain.depth_target());
  return entry;
}

void RenderGraph::compile() {
  // allocate_transients takes no arguments, so it works from what order_passes left inside the
  // compiler.
  compiler_.order_passes(builder_, passes_);
  compiler_.allocate_transients();
}

// Passes are submitted back to back without waiting, and last_ ends up with the future of the
// final pass. An empty order leaves last_ unchanged.
void RenderGraph::execute() {
  for (const std::string& name : compiler_.pass_order()) {
    auto context = std::make_shared<DeferredContextImpl>(*device_);
    RenderPassWrap& pass = passes_.at(name);
    last_ = pass.execute(context);
  }
}

// Waiting first keeps queued passes from using registry textures and pass records while they are
// cleared. targets_ is not cleared, so handle ids keep rising across resets.
void RenderGraph::reset() {
  wait();
  registry_.clear();
  passes_.clear();
  builder_.clear();
}

void RenderGraph::wait() {
  if (!last_.valid()) return;
  // Moving the future out leaves last_ invalid, so a failed pass's exception is rethrown once, and
  // later calls return at once.
  std::future<void> last = std::move(last_);
  last.get();
}

}  // namespace corvan::backend
