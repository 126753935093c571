#include "engine/actions/action_task.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/components/translation_component.hpp"
#include "engine/scene/component_service.hpp"
#include "engine/scene/logger.hpp"
#include "foundation/quoted.hpp"

namespace corvan::engine {

namespace {

// The segment's point at parameter t. The arithmetic is fixed to the last bit
// (powers in double, each weight rounded to float, 3 x u formed in float, the
// sums in float from the first control point on), so a saved animation plays
// exactly the same values every time it is loaded.
CurvePoint bezier(const CurveSegment& segment, float t) {
  const float u = 1.0f - t;
  const double wide_t = t;
  const double wide_u = u;
  const auto w0 = static_cast<float>(std::pow(wide_u, 3));
  const auto w1 = static_cast<float>(3.0 * std::pow(wide_u, 2) * wide_t);
  const auto w2 = static_cast<float>(static_cast<double>(3.0f * u) * std::pow(wide_t, 2));
  const auto w3 = static_cast<float>(std::pow(wide_t, 3));
  return {((w0 * segment.p0.x + w1 * segment.p1.x) + w2 * segment.p2.x) + w3 * segment.p3.x,
          ((w0 * segment.p0.y + w1 * segment.p1.y) + w2 * segment.p2.y) + w3 * segment.p3.y};
}

}  // namespace

std::uint64_t AnimationCurve::table_samples(const std::vector<CurveSegment>& keys, std::uint64_t lut_resolution) {
  if (lut_resolution > kMaxTableSamples) throw std::length_error("Animation table too large");
  std::size_t total = 0;
  for (const auto& segment : keys) {
    const float count = static_cast<float>(lut_resolution) * (segment.p3.x - segment.p0.x);
    // Also refuses a span that is not a number.
    if (!(count <= static_cast<float>(kMaxTableSamples))) throw std::length_error("Animation table too large");
    if (count > 0.0f) total += static_cast<std::size_t>(std::ceil(count));
    if (total >= kMaxTableSamples) throw std::length_error("Animation table too large");
  }
  return total + 1;
}

void AnimationCurve::build_lut() {
  const std::uint64_t samples = table_samples(keys, lut_resolution);
  lut.clear();
  lut.reserve(samples);
  const CurveSegment* last = nullptr;
  for (const auto& segment : keys) {
    const float count = static_cast<float>(lut_resolution) * (segment.p3.x - segment.p0.x);
    if (!(count > 0.0f)) continue;
    for (std::uint64_t k = 0; static_cast<float>(k) < count; ++k) {
      const CurvePoint point = bezier(segment, static_cast<float>(k) / count);
      lut.push_back({point.x, point.y});
    }
    last = &segment;
  }
  if (last) lut.push_back({last->p3.x, last->p3.y});
}

void evaluate_curve(float x, const AnimationCurve& curve, float& out) {
  if (curve.keys.empty() || curve.lut.empty()) return;
  const auto& lut = curve.lut;
  const auto above = std::upper_bound(lut.begin(), lut.end(), x,
                                      [](float value, const CurveSample& sample) { return value < sample.t; });
  if (above == lut.end()) {
    // At or past the table's end: the final key, so an animation ends exactly
    // on its end pose.
    out = lut.back().v;
    return;
  }
  if (above == lut.begin()) {
    out = above->v;
    return;
  }
  const CurveSample& a = *(above - 1);
  const CurveSample& b = *above;
  const float weight = (x - a.t) / (b.t - a.t);
  out = (1.0f - weight) * a.v + weight * b.v;
}

void AnimationTask::apply(float progress) {
  ComponentService* target = get_target();
  if (!target) return;
  const auto transform = target->get_component<TranslationComponent>();
  if (!transform) return;
  evaluate_curve(progress, t_x, transform->translate.x);
  evaluate_curve(progress, t_y, transform->translate.y);
  evaluate_curve(progress, t_z, transform->translate.z);
  evaluate_curve(progress, r_x, transform->rotate.x);
  evaluate_curve(progress, r_y, transform->rotate.y);
  evaluate_curve(progress, r_z, transform->rotate.z);
  evaluate_curve(progress, s_x, transform->scale.x);
  evaluate_curve(progress, s_y, transform->scale.y);
  evaluate_curve(progress, s_z, transform->scale.z);
}

void AnimationTask::on_start() {
  apply(0.0f);
  logger()->debug("Animation Task {} starting", utils::quoted_excerpt(get_name()));
}

void AnimationTask::on_reset() {
  apply(0.0f);
  logger()->debug("Animation Task {} reset", utils::quoted_excerpt(get_name()));
}

void AnimationTask::on_complete() { logger()->debug("Animation Task {} Completed", utils::quoted_excerpt(get_name())); }

void AnimationTask::update(double progress) { apply(static_cast<float>(progress)); }

}  // namespace corvan::engine
