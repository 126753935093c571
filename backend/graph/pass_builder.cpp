/*
 * Records each pass's setup while RenderGraph::add_pass has named a current pass.
 * create_attachments registers new textures and stores the pass's configuration, read and write
 * log accesses, and every call adds to the ResourceUsage list that the compiler later orders.
 * create_attachments and the multi-resource read each add a TargetTable entry, so their result
 * carries its own handle id. A call made while no pass is current throws std::bad_optional_access
 * from current().
 */
#include "backend/graph/pass_builder.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "backend/device/errors.hpp"

namespace corvan::backend {

namespace {
std::uint32_t pixel_type(const utils::PixelFormat& format) { return static_cast<std::uint32_t>(format.type); }

// fail never returns, so callers can treat refuse as the end of the branch that calls it.
[[noreturn]] void refuse(const char* message) { fail<std::invalid_argument>(message); }
}  // namespace

// ids start at 1 because last_id is pre-incremented from 0: the first call makes id 1, the next id
// 2. The callbacks see the new entry while its id is still the default 0.
RenderGraphTarget& TargetTable::add_entry() {
  const int id = ++last_id;
  RenderGraphTarget& entry = entries[id];
  for (const auto& callback : callbacks) callback(entry);
  entry.id = static_cast<std::uint32_t>(id);
  return entry;
}

const std::string& PassBuilder::current() const { return current_.value(); }

// at throws std::out_of_range when the current name has no PassMap entry. A later call for the
// same pass overwrites the earlier config.
void PassBuilder::store_config(const RenderPassConfig& config) { passes_->at(current()).configuration = config; }

// Order is one above the highest order recorded for that id. A first access to an unknown id gets
// 0. For a texture from create_attachments, whose record has no accesses yet, the first access
// gets 1, so a write then a read get 1 and 2.
void PassBuilder::record_access(std::uint32_t id, bool write) {
  auto it = std::find_if(usages_.begin(), usages_.end(), [id](const ResourceUsage& u) { return u.id == id; });
  if (it == usages_.end()) {
    ResourceUsage usage;
    usage.id = id;
    (write ? usage.writes : usage.reads).push_back(PassAccess{0, current()});
    usages_.push_back(std::move(usage));
    return;
  }
  std::uint32_t highest = 0;
  bool any = false;
  for (const auto* list : {&it->reads, &it->writes}) {
    for (const PassAccess& access : *list) {
      highest = std::max(highest, access.order);
      any = true;
    }
  }
  const std::uint32_t order = any ? highest + 1 : 1;
  (write ? it->writes : it->reads).push_back(PassAccess{order, current()});
}

// The table entry and the config are written before the format checks, so both remain if a check
// throws.
RenderGraphTarget& PassBuilder::create_attachments(const AttachmentDesc& desc, const RenderPassConfig& config) {
  RenderGraphTarget& entry = targets_->add_entry();
  store_config(config);
  const std::string& pass = current();
  // Tokens are named after the pass and their slot, so pass "gbuffer" with colour_count 2 gives
  // "gbuffer_c_0" and "gbuffer_c_1". A count of 0 creates no colour tokens and skips the format
  // check.
  for (std::uint32_t i = 0; i < desc.colour_count; ++i) {
    const auto type = pixel_type(desc.colour_format);
    if (type == 6 || type == 7 || type == 8) refuse("Pixel Type not suited for Color Attachment");
    ResourceToken token = registry_->create(
        pass + "_c_" + std::to_string(i), ResourceSpec{utils::ImageMetaData(desc.size, desc.colour_format), desc.target,
                                                       kColourKind, desc.colour_samples});
    entry.tokens.push_back(token);
    entry.colour.push_back(std::move(token));
  }
  if (desc.depth_count > 1) {
    fail<excpt::InvalidConfigError>("Depth Attachment > 1 not supported in Render Pass now");
  }
  if (desc.depth_count == 1) {
    const auto type = pixel_type(desc.depth_format);
    // Only pixel types 6 and 8 are accepted for depth, each with its own kind; any other type
    // throws before a token is made.
    std::uint32_t kind = 0;
    if (type == 6) {
      kind = kDepthKind;
    } else if (type == 8) {
      kind = kDepthStencilKind;
    } else {
      refuse("Pixel Type not suited for Depth Attachment");
    }
    ResourceToken token = registry_->create(
        pass + "_d_0",
        ResourceSpec{utils::ImageMetaData(desc.size, desc.depth_format), desc.target, kind, desc.depth_samples});
    entry.tokens.push_back(token);
    entry.depth = std::move(token);
  }
  // The creator record has no accesses, so the first access recorded later gets order 1.
  ResourceUsage usage;
  usage.id = entry.id;
  usage.creator = pass;
  usages_.push_back(std::move(usage));
  return entry;
}

// Accesses are logged against each source id, not against the new entry's id. The merged handle
// keeps the tokens of all sources in argument order.
RenderGraphResource PassBuilder::read(std::span<const RenderGraphResource> resources) {
  RenderGraphTarget& entry = targets_->add_entry();
  for (const RenderGraphResource& resource : resources) {
    record_access(resource.id, false);
    entry.tokens.insert(entry.tokens.end(), resource.tokens.begin(), resource.tokens.end());
  }
  RenderGraphResource result;
  result.id = entry.id;
  result.tokens = entry.tokens;
  return result;
}

RenderGraphResource PassBuilder::read(std::initializer_list<RenderGraphResource> resources) {
  return read(std::span<const RenderGraphResource>(resources.begin(), resources.size()));
}

// Unlike the span overload, no new entry is made and the handle is returned unchanged.
RenderGraphResource PassBuilder::read(const RenderGraphResource& resource) {
  record_access(resource.id, false);
  return resource;
}

// The write is logged against the target's existing id, and the config is stored for the current
// pass.
RenderGraphTarget PassBuilder::write(const RenderGraphTarget& target, const RenderPassConfig& config) {
  store_config(config);
  record_access(target.id, true);
  return target;
}

}  // namespace corvan::backend
