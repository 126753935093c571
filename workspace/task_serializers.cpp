#include "workspace/task_serializers.hpp"

#include <array>
#include <cmath>
#include <iostream>
#include <stdexcept>

#include "engine/components/translation_component.hpp"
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
  for (const NamedCurve& named : kCurves) read_curve(data, named.key, (*task).*named.curve);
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

void AnimationTaskLoader::read_curve(const json& data, const char* key, engine::AnimationCurve& curve) {
  const json& points = required(data, key);
  if (!points.is_null() && !points.is_array()) throw_type_error("array", points);
  curve.keys.clear();
  const std::size_t count = points.is_array() ? points.size() : 0;
  for (std::size_t i = 0; i + 3 < count; i += 4) {
    curve.keys.push_back(
        {read_point(points[i]), read_point(points[i + 1]), read_point(points[i + 2]), read_point(points[i + 3])});
  }
  curve.lut_resolution = read_uint64(required(data, lut_key(key)));
  curve.build_lut();
}

}  // namespace corvan::k5
