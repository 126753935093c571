#pragma once
// Records what each render-graph pass creates, reads and writes, for the
// compiler to turn into an order and texture lifetimes.

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/graph/render_graph_types.hpp"
#include "backend/graph/resource_registry.hpp"

namespace corvan::backend {

class DeviceDX11;
class DeferredContextImpl;
class GraphicsPipeline;

// Every handle the graph ever issued, by handle id; ids are never reused.
struct TargetTable {
  std::map<int, RenderGraphTarget> entries;
  int last_id = 0;
  // Told of every new entry before its id is filled in.
  std::vector<std::function<void(RenderGraphTarget&)>> callbacks;

  RenderGraphTarget& add_entry();
};

// One declared pass of the graph.
class RenderPassWrap {
 public:
  using Body = std::function<void(const PassData&, RenderPassResource&, DeferredContextImpl&)>;

  RenderPassWrap(DeviceDX11* device, ResourceRegistry* registry) : device(device), registry(registry) {}

  std::future<void> execute(std::shared_ptr<DeferredContextImpl>& context);

  DeviceDX11* device;
  ResourceRegistry* registry;
  std::uint32_t number = 0;
  RenderPassConfig configuration;
  PassData data;
  std::shared_ptr<GraphicsPipeline> pipeline;
  Body body;
};

using PassMap = std::map<std::string, RenderPassWrap>;

struct PassAccess {
  std::uint32_t order = 0;
  std::string pass;
};

struct ResourceUsage {
  std::uint32_t id = 0;
  std::optional<std::string> creator;
  std::vector<PassAccess> reads;
  std::vector<PassAccess> writes;
};

class PassBuilder : public IPassBuilder {
 public:
  PassBuilder(TargetTable* targets, PassMap* passes, ResourceRegistry* registry)
      : targets_(targets), passes_(passes), registry_(registry) {}

  RenderGraphTarget& create_attachments(const AttachmentDesc& desc, const RenderPassConfig& config) override;
  RenderGraphResource read(std::span<const RenderGraphResource> resources) override;
  RenderGraphResource read(std::initializer_list<RenderGraphResource> resources) override;
  RenderGraphResource read(const RenderGraphResource& resource) override;
  RenderGraphTarget write(const RenderGraphTarget& target, const RenderPassConfig& config) override;

  void set_current_pass(std::optional<std::string> name) { current_ = std::move(name); }
  const std::optional<std::string>& current_pass() const { return current_; }
  const std::vector<ResourceUsage>& usages() const { return usages_; }
  void clear() {
    current_.reset();
    usages_.clear();
  }

 private:
  const std::string& current() const;
  void record_access(std::uint32_t id, bool write);
  void store_config(const RenderPassConfig& config);

  TargetTable* targets_;
  PassMap* passes_;
  ResourceRegistry* registry_;
  std::optional<std::string> current_;
  std::vector<ResourceUsage> usages_;
};

}  // namespace corvan::backend
