#pragma once
// The two kinds of action task the workspace writes and reads: animations
// along nine key-point curves, and the task that turns a transform about y.

#include <cstdint>
#include <memory>

#include "engine/actions/action_task.hpp"
#include "workspace/action_task_store.hpp"

namespace corvan::engine {
class TranslationComponent;
}

namespace corvan::k5 {

class TranslationTask : public engine::ActionTask {
 public:
  void on_start() override {}
  void on_reset() override {}
  void on_complete() override {}
  // Prints "Exec " and sets the rotation about y to progress x 3.14; a task
  // without transform changes nothing.
  void update(double progress) override;

  std::shared_ptr<engine::TranslationComponent> component;
};

class TranslationTaskLoader final : public ITaskTemplateSerializer<TranslationTask> {
 public:
  static constexpr const char* kName = "Translation";

  TranslationTaskLoader() : ITaskTemplateSerializer(kName) {}
  nlohmann::json save_task(const std::shared_ptr<TranslationTask>& task) override;
  // Null data (a task whose transform was not saved) make a task without
  // transform; a position naming any other component is refused.
  std::shared_ptr<TranslationTask> load_task(const nlohmann::json& data) override;
};

class AnimationTaskLoader final : public ITaskTemplateSerializer<engine::AnimationTask> {
 public:
  static constexpr const char* kName = "Animation";

  AnimationTaskLoader() : ITaskTemplateSerializer(kName) {}
  nlohmann::json save_task(const std::shared_ptr<engine::AnimationTask>& task) override;
  // Each curve's list of segments and its table are charged to the load's
  // memory (utils::JsonMemory::current(), when one is open) before they are
  // made, and stay charged with the task: past the budget the task is
  // refused, naming the curve and the task the store is reading ("Cannot
  // make the animation table of "t_x" of task 3 "Rise": ...").
  std::shared_ptr<engine::AnimationTask> load_task(const nlohmann::json& data) override;

  static void write_curve(nlohmann::json& data, const char* key, const engine::AnimationCurve& curve);

  // What a load of `document` (action_tasks.json) charges for the segments
  // and tables of its animation tasks, worked out without building them, so
  // that a save refuses a set whose tables its load would refuse. A curve
  // the load refuses for what it holds counts nothing.
  static std::uint64_t tables_bytes(const nlohmann::json& document);
};

// Registers the translation task's serializer under its task type.
void register_translation_task_loader(ITaskStore& store);

// What a load of `document` (action_tasks.json) makes of it beside the
// animation tables (AnimationTaskLoader::tables_bytes) and the names it
// keeps: each task of a kind the workspace reads, the link to the object it
// drives, its entries on the timelines its references place it on, and the
// task store's own entries while the load lasts. Charged before any of it
// is made, as the other documents' objects are.
std::uint64_t tasks_made_bytes(const nlohmann::json& document);

}  // namespace corvan::k5
