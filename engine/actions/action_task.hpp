#pragma once
// Tasks played by action timelines, and the task that animates an object's
// transform along nine curves.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corvan::engine {

class ComponentService;

class ActionTask {
 public:
  using TargetGetter = std::function<ComponentService*()>;

  ActionTask() = default;
  virtual ~ActionTask() = default;

  // The task's timeline entry became active.
  virtual void on_start() = 0;
  // The owning action was reset.
  virtual void on_reset() = 0;
  // The task's timeline entry stopped being active.
  virtual void on_complete() = 0;
  // Progress is 0 at the start of the entry's interval and 1 at its end; the
  // last steps of an interval may pass slightly beyond 1.
  virtual void update(double progress) = 0;

  void step(double progress) { update(progress); }

  void set_name(std::string name) { name_ = std::move(name); }
  const std::string& get_name() const { return name_; }
  // The component service of the object the task drives.
  void set_target(TargetGetter target) { target_ = std::move(target); }
  // Null when no target getter is set.
  ComponentService* get_target() const { return target_ ? target_() : nullptr; }

 private:
  std::string name_;
  TargetGetter target_;
};

struct CurvePoint {
  float x = 0.0f;  // progress
  float y = 0.0f;  // value
};

// One cubic Bezier segment p0..p3 of a curve.
struct CurveSegment {
  CurvePoint p0, p1, p2, p3;
};

struct CurveSample {
  float t = 0.0f;
  float v = 0.0f;
};

struct AnimationCurve {
  // Tables are bounded, as their sizes come from files: at most this many
  // samples per unit of progress and per curve.
  static constexpr std::uint64_t kMaxTableSamples = std::uint64_t{1} << 20;

  std::vector<CurveSegment> keys;
  // Table samples per unit of progress.
  std::uint64_t lut_resolution = 100;
  std::vector<CurveSample> lut;

  // Fills `lut` from `keys`: per segment, lut_resolution x (p3.x - p0.x)
  // evenly spaced curve parameters from 0, and the end point of the last
  // segment, so the table reaches the curve's final key. A segment that does
  // not move forward adds nothing. Throws std::length_error when the table
  // would exceed kMaxTableSamples or a span is not a number.
  void build_lut();

  // The samples build_lut makes room for with these keys and resolution,
  // the end point's included (one even when no segment adds any), without
  // building anything, so that a load can charge a table before it takes
  // its memory. Refuses with build_lut's std::length_error.
  static std::uint64_t table_samples(const std::vector<CurveSegment>& keys, std::uint64_t lut_resolution);
};

// Writes the curve's value at progress `x` into `out`: the first sample's
// value before the table, the last sample's from its end on, linear between
// samples. A curve without keys or samples leaves `out` unchanged.
void evaluate_curve(float x, const AnimationCurve& curve, float& out);

class AnimationTask : public ActionTask {
 public:
  AnimationTask() = default;

  // Writes the curves at progress 0 into the target's transform.
  void on_start() override;
  void on_reset() override;
  // Writes nothing: the last update's values stay.
  void on_complete() override;
  void update(double progress) override;

  AnimationCurve t_x, t_y, t_z;
  AnimationCurve r_x, r_y, r_z;
  AnimationCurve s_x, s_y, s_z;

 private:
  // Evaluates the nine curves into the target's transform; nothing happens
  // without a target or a transform component on it.
  void apply(float progress);
};

}  // namespace corvan::engine
