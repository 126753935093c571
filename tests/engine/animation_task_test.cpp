/*
 * Checks how AnimationCurve builds its lookup table from cubic segments, how evaluate_curve reads
 * that table, and how AnimationTask writes curve values into a TranslationComponent. The table is
 * built with a sample count per segment of resolution times the segment's x span. Samples are
 * compared bit for bit against a reference that does the arithmetic step by step, and the table
 * always ends on the last key. The task tests give the task a target, a callable that returns an
 * object's components. They then drive it directly or through an ActionComponent.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/actions/action_component.hpp"
#include "engine/actions/action_task.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/scene/game_object.hpp"
#include "engine/scene/logger.hpp"
#include "engine/scene/scene.hpp"
#include "support/log_capture.hpp"

namespace corvan::engine {
namespace {

// A straight segment from (x0, y0) to (x1, y1), its control points on the line.
CurveSegment line(float x0, float y0, float x1, float y1) {
  const float dx = x1 - x0, dy = y1 - y0;
  // Control points at thirds make the cubic linear in both coordinates: line(0, 0, 1, 3) gives (0,
  // 0), (1/3, 1), (2/3, 2), (1, 3).
  return {{x0, y0}, {x0 + dx / 3, y0 + dy / 3}, {x0 + 2 * dx / 3, y0 + 2 * dy / 3}, {x1, y1}};
}

// The curve with its table built as a workspace load builds it.
AnimationCurve curve_of(std::vector<CurveSegment> keys, std::uint64_t resolution = 100) {
  AnimationCurve curve;
  curve.keys = std::move(keys);
  curve.lut_resolution = resolution;
  // Must come after keys and resolution are set, since the table is derived from both.
  curve.build_lut();
  return curve;
}

TEST(AnimationCurveTest, TableSamplesEverySegmentAndEndsOnTheFinalKey) {
  const auto curve = curve_of({line(0, 0, 0.5f, 1), line(0.5f, 1, 1, 3)}, 10);
  // Each segment spans 0.5 in x, so 10 x 0.5 = 5 samples each; lut[5] is the first sample of the
  // second segment, at t = 0.5.
  ASSERT_EQ(curve.lut.size(), 11u);  // 5 + 5 + the end point
  EXPECT_FLOAT_EQ(curve.lut.front().t, 0.0f);
  EXPECT_FLOAT_EQ(curve.lut[5].t, 0.5f);
  EXPECT_FLOAT_EQ(curve.lut.back().t, 1.0f);
  EXPECT_FLOAT_EQ(curve.lut.back().v, 3.0f);

  // A segment that does not move forward adds nothing.
  EXPECT_TRUE(curve_of({line(0.5f, 0, 0.5f, 1)}).lut.empty());
}

// One table sample as the saved format fixes its arithmetic, step by step:
// the powers of t and u taken in double with pow, each weight rounded to
// float, 3 x u formed in float for the third weight, and the four products
// summed in float in control-point order.
CurveSample reference_sample(const CurveSegment& s, std::uint64_t k, float n) {
  const float t = static_cast<float>(k) / n;
  const float u = 1.0f - t;
  const double t_wide = t;
  const double u_wide = u;
  const float w0 = static_cast<float>(std::pow(u_wide, 3));
  const float w1 = static_cast<float>(3.0 * std::pow(u_wide, 2) * t_wide);
  const float three_u = 3.0f * u;
  const float w2 = static_cast<float>(static_cast<double>(three_u) * std::pow(t_wide, 2));
  const float w3 = static_cast<float>(std::pow(t_wide, 3));
  float x = w0 * s.p0.x;
  x = x + w1 * s.p1.x;
  x = x + w2 * s.p2.x;
  x = x + w3 * s.p3.x;
  float y = w0 * s.p0.y;
  y = y + w1 * s.p1.y;
  y = y + w2 * s.p2.y;
  y = y + w3 * s.p3.y;
  return {x, y};
}

TEST(AnimationCurveTest, SamplesFollowTheFixedArithmeticBitForBitAndTheTableEndsOnTheLastKey) {
  struct Case {
    const char* name;
    std::vector<CurveSegment> keys;
    std::uint64_t resolution;
  };
  const Case cases[] = {
      {"ease in and out", {{{0, 0}, {0.25f, 0}, {0.75f, 1}, {1, 1}}}, 100},
      {"overshooting", {{{0, 2}, {0.3f, -1.7f}, {0.6f, 5.3f}, {1, 0.1f}}}, 100},
      {"two segments, a fractional count",
       {{{0.5f, 1}, {0.6f, 3}, {0.9f, -2}, {1.25f, 0.7f}}, {{1.25f, 0.7f}, {1.5f, 9}, {1.75f, 0.3f}, {2.1f, 4}}},
       37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto curve = curve_of(c.keys, c.resolution);
    std::vector<CurveSample> expected;
    for (const CurveSegment& segment : c.keys) {
      // Per segment, e.g. with resolution 37: span 0.75 gives 27.75, so k runs 0 to 27 (28
      // samples). Span 2.1 - 1.25 gives about 31.45, so 32 samples.
      const float n = static_cast<float>(c.resolution) * (segment.p3.x - segment.p0.x);
      // Comparing k in float rounds a fractional count up.
      for (std::uint64_t k = 0; static_cast<float>(k) < n; ++k) expected.push_back(reference_sample(segment, k, n));
    }
    expected.push_back({c.keys.back().p3.x, c.keys.back().p3.y});
    ASSERT_EQ(curve.lut.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Comparing bits makes any change in operation order or precision fail, even one within
      // float tolerance.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(curve.lut[i].t), std::bit_cast<std::uint32_t>(expected[i].t))
          << "sample " << i << ": " << curve.lut[i].t << " instead of " << expected[i].t;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(curve.lut[i].v), std::bit_cast<std::uint32_t>(expected[i].v))
          << "sample " << i << ": " << curve.lut[i].v << " instead of " << expected[i].v;
    }
    // The end point is the key itself, not a computed sample at t = 1.
    EXPECT_EQ(curve.lut.back().t, c.keys.back().p3.x) << "the table ends on the last key";
    EXPECT_EQ(curve.lut.back().v, c.keys.back().p3.y);
  }
}

TEST(AnimationCurveTest, TablesBeyondTheBoundOrWithoutANumberSpanAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<CurveSegment> keys;
    std::uint64_t resolution;
  };
  const std::vector<Case> cases = {
      {"resolution beyond the bound", {line(0, 0, 1, 1)}, AnimationCurve::kMaxTableSamples + 1},
      {"span beyond the bound", {line(0, 0, 1e30f, 1)}, 100},
      {"segments adding up beyond the bound", {line(0, 0, 6000, 1), line(6000, 1, 12000, 2)}, 100},
      {"span not a number", {line(0, 0, nan, 1)}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnimationCurve curve;
    curve.keys = c.keys;
    curve.lut_resolution = c.resolution;
    EXPECT_THROW(curve.build_lut(), std::length_error);
  }
  // Right at the bound, the end point included, it is built.
  const auto at_bound = curve_of({line(0, 0, 1, 1)}, AnimationCurve::kMaxTableSamples - 1);
  EXPECT_EQ(at_bound.lut.size(), AnimationCurve::kMaxTableSamples);
  EXPECT_EQ(at_bound.lut.back().v, 1.0f);
}

struct EvaluationCase {
  const char* name;
  float x;
  float expected;
};

TEST(AnimationCurveTest, EvaluatesStartMiddleAndEnd) {
  AnimationCurve curve;
  curve.keys = {line(0, 0, 1, 1)};
  // A hand-made table: values between samples are interpolated linearly, e.g. x = 0.25 is halfway
  // from (0, 2) to (0.5, 4), giving 3. Values before the first sample and past the last are held
  // at the end values.
  curve.lut = {{0.0f, 2.0f}, {0.5f, 4.0f}, {1.0f, 10.0f}};
  const std::vector<EvaluationCase> cases = {
      {"start", 0.0f, 2.0f},           {"before the table", -0.5f, 2.0f}, {"between samples", 0.25f, 3.0f},
      {"on a sample", 0.5f, 4.0f},     {"three quarters", 0.75f, 7.0f},   {"end", 1.0f, 10.0f},
      {"past the end", 1.008f, 10.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A sentinel that shows whether evaluate_curve wrote anything.
    float value = -99.0f;
    evaluate_curve(c.x, curve, value);
    EXPECT_FLOAT_EQ(value, c.expected);
  }
}

TEST(AnimationCurveTest, CurveWithoutKeysOrTableLeavesTheField) {
  AnimationCurve no_keys;
  no_keys.lut = {{0.0f, 1.0f}};
  AnimationCurve no_table;
  no_table.keys = {line(0, 0, 1, 1)};
  for (const auto* curve : {&no_keys, &no_table}) {
    float value = 5.0f;
    evaluate_curve(0.5f, *curve, value);
    EXPECT_EQ(value, 5.0f);
  }
}

class AnimationTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    object = scene.create_obj();
    transform = object->add_component<TranslationComponent>();
    // A scale no curve drives, so tests can see that fields without keys are left alone.
    transform->scale = {7, 7, 7};
    task->set_name("move");
    // The task reaches the transform through this callable, not through a stored pointer.
    task->set_target([this] { return object->get_components(); });
  }

  Scene scene{std::weak_ptr<scene_::IObjObserver>()};
  std::shared_ptr<IGameObject> object;
  std::shared_ptr<TranslationComponent> transform;
  std::shared_ptr<AnimationTask> task = std::make_shared<AnimationTask>();
};

TEST_F(AnimationTaskTest, NineCurvesDriveTheirFields) {
  AnimationCurve* curves[] = {&task->t_x, &task->t_y, &task->t_z, &task->r_x, &task->r_y,
                              &task->r_z, &task->s_x, &task->s_y, &task->s_z};
  // Curve i rises linearly from 0 to i + 1, so at progress p field i should read p x (i + 1); the
  // order runs translate, rotate, scale, each x, y, z.
  for (int i = 0; i < 9; ++i) *curves[i] = curve_of({line(0, 0, 1, static_cast<float>(i + 1))});

  struct Case {
    double progress;
    float fraction;
  };
  // Progress 1.02 is past the table's end, so every field holds its final value.
  for (const Case& c : {Case{0.0, 0.0f}, Case{0.5, 0.5f}, Case{1.0, 1.0f}, Case{1.02, 1.0f}}) {
    SCOPED_TRACE(c.progress);
    task->step(c.progress);
    const glm::vec3 t = transform->translate, r = transform->rotate, s = transform->scale;
    const float values[] = {t.x, t.y, t.z, r.x, r.y, r.z, s.x, s.y, s.z};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(values[i], c.fraction * static_cast<float>(i + 1), 1e-4f) << i;
  }
}

TEST_F(AnimationTaskTest, CurvesWithoutKeysLeaveTheirFieldsAlone) {
  task->t_x = curve_of({line(0, 1, 1, 3)});
  task->on_start();
  // on_start writes the curve's start value, 1, at once.
  EXPECT_FLOAT_EQ(transform->translate.x, 1.0f);
  task->update(0.5);
  EXPECT_NEAR(transform->translate.x, 2.0f, 1e-4f);
  task->on_complete();
  // on_complete does not jump to the final key; the field keeps the last updated value.
  EXPECT_NEAR(transform->translate.x, 2.0f, 1e-4f);
  EXPECT_EQ(transform->scale, glm::vec3(7, 7, 7));
  EXPECT_EQ(transform->rotate, glm::vec3(0, 0, 0));
}

TEST_F(AnimationTaskTest, WithoutTargetNothingIsWritten) {
  task->t_x = curve_of({line(0, 1, 1, 3)});
  task->set_target(nullptr);
  EXPECT_EQ(task->get_target(), nullptr);
  task->update(0.5);
  object->get_components();
  // With no target, the update writes nothing and translate keeps its default.
  EXPECT_EQ(transform->translate.x, 0.0f);
}

TEST_F(AnimationTaskTest, LogsItsStepsAtDebugLevel) {
  test::LogCapture capture(logger());
  task->on_start();
  task->on_reset();
  task->on_complete();
  EXPECT_EQ(capture.count("Animation Task move starting", spdlog::level::debug), 1u);
  EXPECT_EQ(capture.count("Animation Task move reset", spdlog::level::debug), 1u);
  EXPECT_EQ(capture.count("Animation Task move Completed", spdlog::level::debug), 1u);
}

TEST_F(AnimationTaskTest, AnAnimationPlayedByItsActionEndsOnItsFinalKey) {
  task->t_x = curve_of({line(0, 0, 1, 10)});
  ActionComponent action;
  action.add_task(task, 0, 1000);
  action.set_duration(1000);
  action.play();
  // The 100-step cap of 16 each covers the 1000 duration with room to spare.
  for (int i = 0; i < 100 && action.get_state() != ActionComponent::kCompleted; ++i) action.update(16);
  // The completing step drives progress past 1, so the field lands on the final key, 10.
  EXPECT_FLOAT_EQ(transform->translate.x, 10.0f);
}

}  // namespace
}  // namespace corvan::engine
