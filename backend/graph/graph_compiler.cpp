/*
 * Orders a render graph's passes and plans which transient attachments can share one texture.
 * order_passes makes a vertex per pass, turns each handle's creator, readers and writers into
 * ordering edges in a PassAssembler, and sorts them with Boost's topological sort. From that order
 * every transient token gets the span of positions between its first and last use. Tokens with one
 * description whose spans do not touch are packed first-fit into AliasPlanner groups, with colour
 * and depth planned apart. allocate_transients must follow order_passes: it takes one pooled
 * texture per group and installs it in the registry for every member token.
 */
#include "backend/graph/graph_compiler.hpp"

#include <spdlog/logger.h>

#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/topological_sort.hpp>
#include <iterator>
#include <stdexcept>

#include "backend/graph/transient_texture_pool.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

// Defined only here, so the header names Graph without Boost. With vecS vertex storage a vertex
// descriptor is its index 0..n-1, which add_vertex's std::size_t result and find_vertex's counting
// loop rely on.
struct PassAssembler::Graph {
  using Type = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS,
                                     boost::property<boost::vertex_name_t, std::string>>;
  Type g;
};

PassAssembler::PassAssembler() : graph_(std::make_unique<Graph>()) {}
PassAssembler::~PassAssembler() = default;
PassAssembler::PassAssembler(PassAssembler&&) noexcept = default;
PassAssembler& PassAssembler::operator=(PassAssembler&&) noexcept = default;

// No check for an existing name. If a name is added twice, find_vertex only ever returns the first
// vertex of that name.
std::size_t PassAssembler::add_vertex(std::string name) { return boost::add_vertex(std::move(name), graph_->g); }

// A linear scan over every vertex. A miss returns {0, false}, so callers must test the flag,
// because 0 is also a valid vertex.
std::pair<std::size_t, bool> PassAssembler::find_vertex(const std::string& name) const {
  auto names = boost::get(boost::vertex_name, graph_->g);
  const auto count = boost::num_vertices(graph_->g);
  for (std::size_t v = 0; v < count; ++v) {
    if (names[v] == name) return {v, true};
  }
  return {0, false};
}

bool PassAssembler::add_edge(const std::string& before, const std::string& after) {
  const auto [b, found_before] = find_vertex(before);
  const auto [a, found_after] = find_vertex(after);
  // This happens, for example, when an access names a pass that is not in the PassMap. The
  // constraint is then dropped with a warning instead of an exception.
  if (!found_before || !found_after) {
    device_logger()->warn("Pass Assembler Add Edge, Vertexes not present");
    return false;
  }
  // The edge points at the prerequisite: the depth-first search of the sort
  // then finishes (emits) every pass after the passes it depends on.
  if (boost::edge(a, b, graph_->g).second) return false;
  boost::add_edge(a, b, graph_->g);
  return true;
}

std::vector<std::string> PassAssembler::sorted_names() const {
  std::vector<std::size_t> vertices;
  // topological_sort emits vertices in depth-first finish order. Every edge points from a pass to
  // its prerequisite, so prerequisites finish first and the list is already the execution order.
  // Example: the edges light->gbuf and post->light give gbuf, light, post.
  boost::topological_sort(graph_->g, std::back_inserter(vertices));
  auto names = boost::get(boost::vertex_name, graph_->g);
  std::vector<std::string> result;
  result.reserve(vertices.size());
  std::string text;
  for (std::size_t v : vertices) {
    result.push_back(names[v]);
    text += names[v];
    text += " -> ";
  }
  device_logger()->debug("{}", text);
  return result;
}

void PassAssembler::clear() { graph_->g.clear(); }

namespace {
bool same_description(const AliasDescription& group, const ResourceDesc& desc) {
  return same_texture_layout(group.meta, desc.meta) && group.target == desc.target && group.kind == desc.kind &&
         group.samples == desc.samples;
}

// The spans are inclusive. [0,2] and [2,3] overlap because both use position 2, so their tokens
// cannot share a texture.
bool overlaps(const Lifetime& a, const Lifetime& b) { return a.first <= b.last && a.last >= b.first; }
}  // namespace

// First fit, trying groups in creation order. Example with one description: A [0,1] opens group 1
// and B [2,3] joins it. C [1,2] clashes with A at position 1, so it opens group 2.
void AliasPlanner::add(std::uint32_t token, const ResourceDesc& desc, const Lifetime& lifetime) {
  for (auto& [id, group] : groups_) {
    if (!same_description(group.description, desc)) continue;
    const bool clash = std::any_of(group.members.begin(), group.members.end(),
                                   [&](const Member& m) { return overlaps(m.lifetime, lifetime); });
    if (clash) continue;
    group.members.push_back(Member{token, lifetime});
    return;
  }
  Group group{AliasDescription{desc.meta, desc.target, desc.kind, desc.samples}, {Member{token, lifetime}}};
  groups_.emplace(++issued_, std::move(group));
}

// Groups come out in creation order, because the map keys are the ascending issued_ ids starting
// at 1. Each member list becomes a set of tokens.
std::vector<AliasGroup> AliasPlanner::groups() const {
  std::vector<AliasGroup> result;
  result.reserve(groups_.size());
  for (const auto& [id, group] : groups_) {
    AliasGroup out{group.description, {}};
    for (const Member& m : group.members) out.members.insert(m.token);
    result.push_back(std::move(out));
  }
  return result;
}

void GraphCompiler::order_passes(const PassBuilder& builder, const PassMap& passes) {
  assembler_.clear();
  groups_.clear();
  order_.clear();
  // On any failure, such as a cycle or a bad mix of readers and writers, the order and the groups
  // are left empty, so no half-built plan remains. The exception then passes on to the caller.
  try {
    add_constraints(builder.usages(), passes);
    order_ = assembler_.sorted_names();
    plan_groups(builder.usages());
  } catch (...) {
    order_.clear();
    groups_.clear();
    throw;
  }
}

void GraphCompiler::add_constraints(const std::vector<ResourceUsage>& usages, const PassMap& passes) {
  // Every pass gets a vertex before any edge is added, because add_edge drops constraints whose
  // names it cannot find.
  for (const auto& [name, pass] : passes) assembler_.add_vertex(name);

  // Of a reader and a writer of one handle, the access declared first runs
  // first: a pass that writes a handle runs before a later pass that reads it.
  const auto declared_first = [this](const PassAccess& x, const PassAccess& y) {
    if (x.order < y.order) {
      assembler_.add_edge(x.pass, y.pass);
    } else {
      assembler_.add_edge(y.pass, x.pass);
    }
  };

  for (const ResourceUsage& usage : usages) {
    if (usage.creator) {
      for (const PassAccess& read : usage.reads) assembler_.add_edge(*usage.creator, read.pass);
      // A pass may go on writing the attachment it created.
      for (const PassAccess& write : usage.writes) {
        // Skipping the creator's own write also keeps out a self-edge, which the sort would reject
        // as a cycle.
        if (write.pass != *usage.creator) assembler_.add_edge(*usage.creator, write.pass);
      }
    }
    const std::size_t reads = usage.reads.size();
    const std::size_t writes = usage.writes.size();
    // A handle that is only read or only written needs no order between its accesses beyond the
    // creator edges above.
    if (reads == 0 || writes == 0) continue;
    if (reads == 1 && writes == 1) {
      device_logger()->debug("Condition 3 for {} W->R", usage.id);
      declared_first(usage.writes.front(), usage.reads.front());
    } else if (reads == 1) {
      device_logger()->debug("Condition 1 for {} R | W,W,...", usage.id);
      for (const PassAccess& write : usage.writes) declared_first(usage.reads.front(), write);
    } else if (writes == 1) {
      device_logger()->debug("Condition 2 for {} W->R,R,...", usage.id);
      for (const PassAccess& read : usage.reads) declared_first(read, usage.writes.front());
    } else {
      // Several readers together with several writers of one handle are refused, and the whole
      // compile fails.
      device_logger()->error("Read {} passes and Write {} passes of resource is not valid", reads, writes);
      throw std::runtime_error("Read Pass & Write Pass resources wrong config");
    }
  }
}

void GraphCompiler::plan_groups(const std::vector<ResourceUsage>& usages) {
  // A position is an index into order_. A pass that is missing from the sorted order makes
  // planning throw.
  const auto position = [this](const std::string& pass) {
    auto it = std::find(order_.begin(), order_.end(), pass);
    if (it == order_.end()) throw std::runtime_error("Pass Id Not found while texture Ordering");
    return static_cast<std::size_t>(it - order_.begin());
  };

  std::map<std::uint32_t, Lifetime> lifetimes;
  // Example: with the order gbuf, light, post, a handle created by gbuf and read by post spans
  // [0,2].
  for (const ResourceUsage& usage : usages) {
    std::vector<std::size_t> positions;
    if (usage.creator) positions.push_back(position(*usage.creator));
    for (const PassAccess& a : usage.reads) positions.push_back(position(a.pass));
    for (const PassAccess& a : usage.writes) positions.push_back(position(a.pass));
    if (positions.empty()) continue;
    const auto [lo, hi] = std::minmax_element(positions.begin(), positions.end());
    const Lifetime span{*lo, *hi};

    // A handle from another graph has no entry here: it names none of this
    // graph's attachments.
    auto handle = targets_->entries.find(static_cast<int>(usage.id));
    // Only transient tokens are planned. Persistent tokens keep their own textures.
    if (handle == targets_->entries.end()) continue;
    for (const ResourceToken& token : handle->second.tokens) {
      if (!registry_->desc(token.id).transient) continue;
      // A token reached through several handles gets the union of their spans: [0,1] and [2,2]
      // merge into [0,2].
      auto [it, inserted] = lifetimes.emplace(token.id, span);
      if (!inserted) {
        it->second.first = std::min(it->second.first, span.first);
        it->second.last = std::max(it->second.last, span.last);
      }
    }
  }

  AliasPlanner colour;
  AliasPlanner depth;
  // Tokens reach the planners in ascending id order, which fixes the outcome of first fit. Every
  // kind other than kColourKind goes to the depth planner, and the colour groups come first in
  // groups_.
  for (const auto& [token, lifetime] : lifetimes) {
    const ResourceDesc& desc = registry_->desc(token);
    (desc.kind == kColourKind ? colour : depth).add(token, desc, lifetime);
  }
  groups_ = colour.groups();
  for (AliasGroup& group : depth.groups()) groups_.push_back(std::move(group));
}

// One pooled texture is taken per group, and every member token maps to it. With no groups, an
// empty map is installed.
void GraphCompiler::allocate_transients() {
  std::map<std::uint32_t, std::shared_ptr<Texture>> textures;
  for (const AliasGroup& group : groups_) {
    auto texture = pool_->get_texture(group.description.meta, group.description.target, group.description.samples);
    for (std::uint32_t token : group.members) textures[token] = texture;
  }
  registry_->install_transient(std::move(textures));
}

}  // namespace corvan::backend
