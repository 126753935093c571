#pragma once
// Turns the passes' declarations into an execution order (a topological sort
// of the pass dependency graph) and gives transient attachments whose
// lifetimes do not overlap one shared texture.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backend/graph/pass_builder.hpp"
#include "backend/graph/resource_registry.hpp"

namespace corvan::backend {

class DeviceDX11;
class TransientTexturePool;

class PassAssembler {
 public:
  PassAssembler();
  ~PassAssembler();
  PassAssembler(PassAssembler&&) noexcept;
  PassAssembler& operator=(PassAssembler&&) noexcept;

  std::size_t add_vertex(std::string name);
  std::pair<std::size_t, bool> find_vertex(const std::string& name) const;
  // Records that `before` runs before `after`; false when a vertex is missing
  // or the constraint exists already.
  bool add_edge(const std::string& before, const std::string& after);
  // Throws boost::not_a_dag on a cycle.
  std::vector<std::string> sorted_names() const;
  void clear();

 private:
  struct Graph;
  std::unique_ptr<Graph> graph_;
};

struct Lifetime {
  std::size_t first = 0;
  std::size_t last = 0;
};

// What the members of a texture-sharing group have in common.
using AliasDescription = ResourceSpec;

struct AliasGroup {
  AliasDescription description;
  std::set<std::uint32_t> members;
};

class AliasPlanner {
 public:
  struct Member {
    std::uint32_t token = 0;
    Lifetime lifetime;
  };
  struct Group {
    AliasDescription description;
    std::vector<Member> members;
  };

  void add(std::uint32_t token, const ResourceDesc& desc, const Lifetime& lifetime);
  std::vector<AliasGroup> groups() const;

 private:
  int issued_ = 0;
  std::map<int, Group> groups_;
};

class GraphCompiler {
 public:
  GraphCompiler(DeviceDX11* device, TransientTexturePool* pool, ResourceRegistry* registry, TargetTable* targets)
      : device_(device), pool_(pool), registry_(registry), targets_(targets) {}

  void order_passes(const PassBuilder& builder, const PassMap& passes);
  void allocate_transients();
  std::vector<std::string>& pass_order() { return order_; }
  const std::vector<AliasGroup>& groups() const { return groups_; }

 private:
  void add_constraints(const std::vector<ResourceUsage>& usages, const PassMap& passes);
  void plan_groups(const std::vector<ResourceUsage>& usages);

  [[maybe_unused]] DeviceDX11* device_;
  TransientTexturePool* pool_;
  ResourceRegistry* registry_;
  TargetTable* targets_;
  PassAssembler assembler_;
  std::vector<AliasGroup> groups_;
  std::vector<std::string> order_;
};

}  // namespace corvan::backend
