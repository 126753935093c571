#pragma once
// What a render pass renders into and how it prepares its targets: optional
// clears and an optional blend/depth override of the pipeline's states.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "backend/device/pipeline_states.hpp"

namespace corvan::backend {

class Texture;

// An output merger's seven fields under the names render passes use; the
// two functions below are the one place that maps one onto the other.
struct PassBlend {
  bool enable = false;
  BlendFactor src_colour = BlendFactor::src_alpha;
  BlendFactor dst_colour = BlendFactor::inv_src_alpha;
  BlendFactor src_alpha = BlendFactor::src_alpha;
  BlendFactor dst_alpha = BlendFactor::inv_src_alpha;
  CompareFunc depth_compare = CompareFunc::less;
  bool depth_test = true;
};

inline OutputMergerDesc to_output_merger(const PassBlend& blend) {
  return OutputMergerDesc{{blend.enable, blend.src_colour, blend.dst_colour, blend.src_alpha, blend.dst_alpha},
                          blend.depth_compare,
                          blend.depth_test};
}

inline PassBlend to_pass_blend(const OutputMergerDesc& desc) {
  return PassBlend{desc.blend_enable, desc.src_color,     desc.dst_color, desc.src_alpha,
                   desc.dst_alpha,    desc.depth_compare, desc.depth_test};
}

struct RenderPassConfig {
  std::optional<std::array<float, 4>> clear_colour;
  std::optional<double> clear_depth;
  std::optional<std::uint32_t> clear_stencil;
  std::optional<PassBlend> blend;
};

struct RenderPassTargets {
  std::vector<std::shared_ptr<Texture>> colours;
  std::optional<std::shared_ptr<Texture>> depth;
};

}  // namespace corvan::backend
