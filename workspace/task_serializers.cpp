#include "workspace/task_serializers.hpp"

#include <array>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/actions/action_component.hpp"
#include "engine/components/translation_component.hpp"
#include "foundation/heap_block.hpp"
#include "foundation/json_file.hpp"
#include "foundation/quoted.hpp"
#include "workspace/json_values.hpp"

namespace corvan::k5 {

namespace {

using nlohmann::json;
using namespace json_values;

using CurveMember = engine::AnimationCurve engine::AnimationTask::*;
struct NamedCurve {
  const char* key;
  CurveMember curve;
};
constexpr std::array<NamedCurve, 9> kCurves{{
    {"t_x", &engine::AnimationTask::t_x},
    {"t_y", &engine::AnimationTask::t_y},
    {"t_z", &engine::AnimationTask::t_z},
    {"r_x", &engine::AnimationTask::r_x},
    {"r_y", &engine::AnimationTask::r_y},
    {"r_z", &engine::AnimationTask::r_z},
    {"s_x", &engine::AnimationTask::s_x},
    {"s_y", &engine::AnimationTask::s_y},
    {"s_z", &engine::AnimationTask::s_z},
}};

std::string lut_key(const char* key) { return std::string(key) + "_lut"; }

json point(const engine::CurvePoint& p) { return {{"x", static_cast<double>(p.x)}, {"y", static_cast<double>(p.y)}}; }

engine::CurvePoint read_point(const json& value) {
  return {read_float(required(value, "x")), read_float(required(value, "y"))};
}

// A curve's points as the file holds them: an array, or null for none.
const json& curve_points(const json& data, const char* key) {
  const json& points = required(data, key);
  if (!points.is_null() && !points.is_array()) throw_type_error("array", points);
  return points;
}

// Every four points make a segment; an incomplete group is ignored.
std::size_t segment_count(const json& points) { return points.is_array() ? points.size() / 4 : 0; }

void read_segments(const json& points, std::vector<engine::CurveSegment>& keys) {
  keys.clear();
  const std::size_t count = segment_count(points);
  for (std::size_t i = 0; i < 4 * count; i += 4) {
    keys.push_back(
        {read_point(points[i]), read_point(points[i + 1]), read_point(points[i + 2]), read_point(points[i + 3])});
  }
}

// What a curve's list of `segments` and its table take on the heap: each a
// block reserved whole, the table with room for `samples`.
std::uint64_t segments_bytes(std::size_t segments) {
  return utils::heap_block_bytes(std::uint64_t{segments} * sizeof(engine::CurveSegment));
}
std::uint64_t table_bytes(std::uint64_t samples) {
  return utils::heap_block_bytes(samples * sizeof(engine::CurveSample));
}

// The memory one task's curves take beside its document, charged to the
// load's memory before each block is taken, and kept with the task once it
// is made; given back when the task is not.
class CurvesCharge {
 public:
  explicit CurvesCharge(const ITaskSerializer::Record& task) : memory_(utils::JsonMemory::current()), task_(task) {}
  ~CurvesCharge() {
    if (memory_) memory_->release(taken_);
  }
  CurvesCharge(const CurvesCharge&) = delete;
  CurvesCharge& operator=(const CurvesCharge&) = delete;

  // `bytes` for `what` of the curve `key`, refused past the budget.
  void take(std::uint64_t bytes, const char* what, const char* key) {
    if (!memory_) return;
    // Named only for a refusal: a load charges thousands that fit.
    if (!memory_->fits(bytes)) memory_->charge_making(bytes, name(what, key));
    memory_->charge_making(bytes, {});
    taken_ += bytes;
  }
  void keep() { taken_ = 0; }

 private:
  std::string name(const char* what, const char* key) const {
    std::string named = std::string(what) + " of \"" + key + "\" of task " + std::to_string(task_.position);
    if (task_.name && task_.name->is_string()) {
      named += " \"" + utils::quoted_excerpt(task_.name->get_ref<const std::string&>()) + "\"";
    }
    return named;
  }

  utils::JsonMemory* memory_;
  const ITaskSerializer::Record& task_;
  std::uint64_t taken_ = 0;
};

void read_curve(const json& data, const char* key, engine::AnimationCurve& curve, CurvesCharge& charge) {
  const json& points = curve_points(data, key);
  curve.keys.clear();
  charge.take(segments_bytes(segment_count(points)), "the key points", key);
  curve.keys.reserve(segment_count(points));
  read_segments(points, curve.keys);
  curve.lut_resolution = read_uint64(required(data, lut_key(key)));
  charge.take(table_bytes(engine::AnimationCurve::table_samples(curve.keys, curve.lut_resolution)),
              "the animation table", key);
  curve.build_lut();
}

}  // namespace

// ---------------------------------------------------------------- translation task

void TranslationTask::update(double progress) {
  std::cout << "Exec " << std::endl;
  if (component) component->rotate.y = static_cast<float>(progress * 3.14);
}

json TranslationTaskLoader::save_task(const std::shared_ptr<TranslationTask>& task) {
  json data;
  if (task->component && store) {
    const auto index = store->find_index({std::type_index(typeid(engine::TranslationComponent)), task->component});
    if (index) data["Translation"] = *index;
  }
  return data;
}

std::shared_ptr<TranslationTask> TranslationTaskLoader::load_task(const json& data) {
  auto task = std::make_shared<TranslationTask>();
  if (data.is_null()) return task;
  const CompStorePack pack = store->get(read_index(required(data, "Translation")));
  task->component = std::dynamic_pointer_cast<engine::TranslationComponent>(pack.component);
  if (!task->component) throw std::invalid_argument("Translation task refers to a component that is not a transform");
  return task;
}

void register_translation_task_loader(ITaskStore& store) {
  std::unique_ptr<ITaskSerializer> loader = std::make_unique<TranslationTaskLoader>();
  store.add_serializer(typeid(TranslationTask), loader);
}

// ---------------------------------------------------------------- animation task

json AnimationTaskLoader::save_task(const std::shared_ptr<engine::AnimationTask>& task) {
  json data;
  for (const NamedCurve& named : kCurves) write_curve(data, named.key, (*task).*named.curve);
  return data;
}

std::shared_ptr<engine::AnimationTask> AnimationTaskLoader::load_task(const json& data) {
  auto task = std::make_shared<engine::AnimationTask>();
  CurvesCharge charge(reading);
  for (const NamedCurve& named : kCurves) read_curve(data, named.key, (*task).*named.curve, charge);
  charge.keep();
  return task;
}

void AnimationTaskLoader::write_curve(json& data, const char* key, const engine::AnimationCurve& curve) {
  json points;
  for (const engine::CurveSegment& segment : curve.keys) {
    points.push_back(point(segment.p0));
    points.push_back(point(segment.p1));
    points.push_back(point(segment.p2));
    points.push_back(point(segment.p3));
  }
  data[key] = std::move(points);
  data[lut_key(key)] = curve.lut_resolution;
}

std::uint64_t AnimationTaskLoader::tables_bytes(const json& document) {
  const json* tasks = optional(document, "Tasks");
  if (!tasks || !(tasks->is_array() || tasks->is_object())) return 0;
  std::uint64_t bytes = 0;
  std::vector<engine::CurveSegment> keys;  // one list for every curve
  for (const json& element : *tasks) {
    if (optional_string(element, "key") != kName) continue;
    const json* data = optional(element, "data");
    if (!data) continue;
    for (const NamedCurve& named : kCurves) {
      // A curve the load refuses (and the set with it) counts nothing.
      went_through([&] {
        read_segments(curve_points(*data, named.key), keys);
        const std::uint64_t resolution = read_uint64(required(*data, lut_key(named.key)));
        bytes += segments_bytes(keys.size()) + table_bytes(engine::AnimationCurve::table_samples(keys, resolution));
      });
    }
  }
  return bytes;
}

std::uint64_t tasks_made_bytes(const json& document) {
  const json* tasks = optional(document, "Tasks");
  if (!tasks) return 0;
  // A task's link to its object holds a pointer that does not fit in place.
  constexpr std::uint64_t kTarget = utils::heap_block_bytes(sizeof(std::weak_ptr<engine::ActionComponent>));
  // An entry in the list of an action's timeline, which grows one entry at
  // a time.
  constexpr std::uint64_t kEntry = utils::listed_item_bytes(sizeof(engine::ActionEntry<engine::ActionTask>));
  std::uint64_t bytes = 0;
  std::uint64_t made = 0;
  visit_elements(*tasks, [&](const json& element) {
    const std::string_view kind = optional_string(element, "key");
    if (kind == AnimationTaskLoader::kName) {
      bytes += utils::shared_block_bytes<engine::AnimationTask>();
    } else if (kind == TranslationTaskLoader::kName) {
      bytes += utils::shared_block_bytes<TranslationTask>();
    } else {
      return;  // skipped by the load
    }
    ++made;
    const json* list = optional(element, "Refs");
    const std::uint64_t refs = list ? element_count(*list) : 0;
    if (refs > 0) bytes += kTarget + refs * kEntry;
  });
  return bytes + ActionTaskStore::entries_bytes(made);
}

}  // namespace corvan::k5
