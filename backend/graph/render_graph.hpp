/*
 * Declares the render-graph interface and its DirectX 11 implementation. A frame is declared by
 * add_pass and the import calls, then compile, then execute. wait blocks on the last submission,
 * and reset waits and then drops the passes and registered textures, so the next frame can be
 * declared. Returned target references point into a std::map that reset never clears, so they stay
 * valid as long as the graph.
 */
#pragma once
// A frame declared as named passes: each pass says in its setup function what
// it creates, reads and writes; the graph orders the passes, gives transient
// attachments pooled textures and runs every body on its own deferred context.

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/graph/graph_compiler.hpp"
#include "backend/graph/pass_builder.hpp"
#include "backend/graph/render_graph_types.hpp"
#include "backend/graph/resource_registry.hpp"
#include "backend/graph/transient_texture_pool.hpp"

namespace corvan::backend {

template <int N>
class IDeviceContext;
class SwapChainDX11;

// Body receives an IDeviceContext<1>, while RenderGraph runs it on a DeferredContextImpl.
class IRenderGraph {
 public:
  using Setup = std::function<void(IPassBuilder&, PassData&)>;
  using Body = std::function<void(const PassData&, RenderPassResource&, IDeviceContext<1>&)>;

  virtual ~IRenderGraph() = default;
  virtual ResourceInfo get_resource_info(const std::uint32_t& token_id) = 0;
  virtual PassData add_pass(std::string_view name, const Setup& setup, const Body& body,
                            const std::shared_ptr<GraphicsPipeline>& pipeline) = 0;
  virtual RenderGraphTarget& import_swap_chain(SwapChainDX11& swap_chain) = 0;
  // depth may be nullopt or hold a null pointer; either way no depth target is imported.
  virtual RenderGraphTarget& import_targets(const std::vector<std::shared_ptr<Texture>>& colours,
                                            const std::optional<std::shared_ptr<Texture>>& depth) = 0;
  virtual RenderGraphTarget& import_target(const std::shared_ptr<Texture>& colour) = 0;
  virtual void compile() = 0;
  virtual void execute() = 0;
  virtual void reset() = 0;
  virtual void wait() = 0;
};

class RenderGraph : public IRenderGraph {
 public:
  explicit RenderGraph(DeviceDX11& device);
  ~RenderGraph() override;

  ResourceInfo get_resource_info(const std::uint32_t& token_id) override;
  PassData add_pass(std::string_view name, const Setup& setup, const Body& body,
                    const std::shared_ptr<GraphicsPipeline>& pipeline) override;
  RenderGraphTarget& import_swap_chain(SwapChainDX11& swap_chain) override;
  RenderGraphTarget& import_targets(const std::vector<std::shared_ptr<Texture>>& colours,
                                    const std::optional<std::shared_ptr<Texture>>& depth) override;
  RenderGraphTarget& import_target(const std::shared_ptr<Texture>& colour) override;
  void compile() override;
  void execute() override;
  void reset() override;
  void wait() override;

  // What compilation decided, for inspection.
  const std::vector<std::string>& pass_order() { return compiler_.pass_order(); }
  const std::vector<AliasGroup>& alias_groups() const { return compiler_.groups(); }

 private:
  // Declared before builder_ and compiler_, which are given the addresses of targets_, pool_,
  // registry_ and passes_ and so need them constructed first and destroyed last.
  TargetTable targets_;
  DeviceDX11* device_;
  TransientTexturePool pool_;
  ResourceRegistry registry_;
  PassMap passes_;
  PassBuilder builder_;
  GraphCompiler compiler_;
  // Future of the most recently submitted pass; invalid before the first execute and after wait.
  std::future<void> last_;
};

}  // namespace corvan::backend
