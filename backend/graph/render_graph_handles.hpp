#pragma once
// Value handles through which render-graph code names textures: a handle is a
// set of registry tokens; a target handle also says which are the colour
// targets (in binding order) and which is the depth target.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvan::backend {

struct ResourceToken {
  std::uint32_t id = 0;
  std::string name;
};

class RenderGraphResource {
 public:
  RenderGraphResource() = default;
  RenderGraphResource(const RenderGraphResource&) = default;
  RenderGraphResource(RenderGraphResource&&) = default;
  RenderGraphResource& operator=(const RenderGraphResource&) = default;
  RenderGraphResource& operator=(RenderGraphResource&&) = default;
  virtual ~RenderGraphResource() = default;

  std::vector<ResourceToken> tokens;
  std::uint32_t id = 0;
};

class RenderGraphTarget : public RenderGraphResource {
 public:
  std::vector<ResourceToken> colour;
  std::optional<ResourceToken> depth;
};

}  // namespace corvan::backend
