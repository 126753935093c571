/*
 * Keeps each action task once, keyed by its address, together with the timeline entries (action,
 * start, duration) that use it. write() emits one record per task with its serializer's name, its
 * data, its task name and "Refs" that name action components by their index in the component
 * store. read() finds a serializer by that name, rebuilds the task and puts it back on each
 * referenced action's timeline. The action components must therefore already be in the component
 * store before read(). serialize and deserialize wrap write and read, catching errors into
 * last_error_.
 */
#include "workspace/action_task_store.hpp"

#include <spdlog/spdlog.h>

#include "engine/actions/action_component.hpp"
#include "engine/scene/component_service.hpp"
#include "engine/scene/type_name.hpp"
#include "workspace/json_guard.hpp"
#include "workspace/json_values.hpp"

namespace corvan::k5 {

namespace {

using nlohmann::json;
using namespace json_values;

}  // namespace

std::uint64_t ActionTaskStore::key(const TaskStorePack& pack) const {
  // Keying by address stores a task shared by several timelines once. Two distinct tasks with
  // equal data stay two records.
  return reinterpret_cast<std::uintptr_t>(pack.task.get());
}

void ActionTaskStore::clear() {
  UniqueIndexStore::clear();
  // refs is cleared along with the elements, so no reference list outlives its task.
  refs.clear();
}

void ActionTaskStore::add_serializer(const std::type_info& type, std::unique_ptr<ITaskSerializer>& serializer) {
  // The first serializer registered for a type is kept. A later one is not moved, and it stays
  // with the caller.
  serializer->store = components;
  const std::type_index index(type);
  if (serializers.count(index) == 0) serializers.emplace(index, std::move(serializer));
}

void ActionTaskStore::add_task_ref(const std::shared_ptr<engine::ActionTask>& task,
                                   const std::shared_ptr<engine::ActionComponent>& action, double start,
                                   double duration) {
  // The dynamic type is used, so the lookup matches the serializer registered for the concrete
  // task class.
  const TaskStorePack pack{std::type_index(typeid(*task)), task};
  if (!find_index(pack)) {
    const auto serializer = serializers.find(pack.type);
    if (serializer == serializers.end()) {
      spdlog::default_logger()->info("{} Serializer not present in Task Store", engine::type_name(typeid(*task)));
      return;
    }
    // on_store_add runs once per task, before the task is added, and later entries of the same
    // task skip it.
    serializer->second->on_store_add(task, components);
    add(pack);
    refs[task.get()];
  }
  refs[task.get()].push_back(TaskRef{action, start, duration});
}

json ActionTaskStore::serialize() noexcept {
  json document;
  // The document is assigned only if write() returns, so on an error it stays null and the message
  // goes to last_error_.
  run_guarded("Action Task Store Serialize", last_error_, [&] { document = write(); });
  return document;
}

void ActionTaskStore::deserialize(const json& document) noexcept {
  run_guarded("Action Task Store Deserialize", last_error_, [&] { read(document); });
}

json ActionTaskStore::write() {
  json document;
  for (const TaskStorePack& pack : elements) {
    ITaskSerializer& serializer = *serializers.at(pack.type);
    json record;
    record["data"] = serializer.save(pack.task);
    record["name"] = pack.task->get_name();
    record["key"] = serializer.name;
    if (const auto found = refs.find(pack.task.get()); found != refs.end()) {
      for (const TaskRef& ref : found->second) {
        const auto action = ref.action.lock();
        // Entries whose action has expired, or is missing from the component store, are dropped
        // from the file.
        if (!action) continue;
        const auto index = components->find_index({std::type_index(typeid(engine::ActionComponent)), action});
        if (!index) continue;
        record["Refs"].push_back({{"Action", *index}, {"Start", ref.start}, {"Duration", ref.duration}});
      }
    }
    // A task whose entries all went still keeps its record: an empty list.
    if (!record.contains("Refs")) record["Refs"] = json::array();
    document["Tasks"].push_back(std::move(record));
  }
  return document;
}

void ActionTaskStore::read(const json& document) {
  refs.clear();
  std::size_t position = 0;
  visit_elements(required(document, "Tasks"), [&](const json& element) {
    // Every record advances the position, including those skipped for an unknown key, so the
    // position matches the file's count.
    const std::size_t at = position++;
    const std::string& key = read_string(required(element, "key"));
    ITaskSerializer* serializer = nullptr;
    for (const auto& [type, candidate] : serializers) {
      if (candidate->name == key) {
        serializer = candidate.get();
        break;
      }
    }
    // A record whose serializer name is not registered is skipped silently.
    if (!serializer) return;
    // Told to the serializer only while it reads this record.
    struct Reading {
      ITaskSerializer& serializer;
      ~Reading() { serializer.reading = {}; }
    } reading{*serializer};
    serializer->reading = {at, optional(element, "name")};
    TaskStorePack pack = serializer->load(required(element, "data"));
    // A serializer that returns no task aborts the whole read.
    if (!pack.task) throw std::runtime_error("Task serializer " + key + " made no task");
    pack.task->set_name(read_string(required(element, "name")));
    add(pack);
    bool bound = false;
    visit_elements(required(element, "Refs"), [&](const json& ref) { attach_ref(pack.task, ref, bound); });
  });
}

void ActionTaskStore::attach_ref(const std::shared_ptr<engine::ActionTask>& task, const json& ref, bool& bound) {
  // The action index refers to the component store, so actions must be loaded before tasks.
  const CompStorePack pack = components->get(read_index(required(ref, "Action")));
  const auto action = std::dynamic_pointer_cast<engine::ActionComponent>(pack.component);
  if (!action) {
    spdlog::default_logger()->warn("Component in Action Task Ref is not Action Component");
    return;
  }
  const double start = read_double(required(ref, "Start"));
  const double duration = read_double(required(ref, "Duration"));
  action->add_task(task, start, duration);
  // Only the first reference that resolves to an action binds the target. A skipped non-action
  // reference leaves bound false for the next one.
  if (bound) return;
  // The task drives the object that holds the first action it is placed on.
  std::weak_ptr<engine::ActionComponent> holder = action;
  // The weak pointer keeps the lambda from holding the action alive, and the target becomes null
  // once the action is gone or has no service getter.
  task->set_target([holder]() -> engine::ComponentService* {
    const auto action = holder.lock();
    if (!action || !action->get_service) return nullptr;
    return action->get_service().lock().get();
  });
  bound = true;
}

}  // namespace corvan::k5
