#pragma once
// The tasks of the scene's action timelines: "action_tasks.json" holds each
// task once, with its serializer's name, its data and the timeline entries
// (action component, start, duration) that use it.

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <typeindex>
#include <vector>

#include "plugins/contract/json_interfaces.hpp"
#include "workspace/index_store.hpp"

namespace corvan::engine {
class ActionComponent;
class ActionTask;
}  // namespace corvan::engine

namespace corvan::k5 {

class ITaskSerializer {
 public:
  explicit ITaskSerializer(std::string name) : name(std::move(name)) {}
  virtual ~ITaskSerializer() = default;

  virtual nlohmann::json save(const std::shared_ptr<engine::ActionTask>& task) = 0;
  virtual TaskStorePack load(const nlohmann::json& data) = 0;
  virtual void on_store_add(const std::shared_ptr<engine::ActionTask>& /*task*/, ICompStore* /*store*/) {}

  // The record of the document the store is reading when it calls load(),
  // for a refusal of what the serializer makes of it to name the task: its
  // position among the document's tasks, from 0 as the file's positions
  // count, and its "name" member (null when it has none).
  struct Record {
    std::size_t position = 0;
    const nlohmann::json* name = nullptr;
  };

  ICompStore* store = nullptr;
  std::string name;
  Record reading;
};

template <class T>
class ITaskTemplateSerializer : public ITaskSerializer {
 public:
  using ITaskSerializer::ITaskSerializer;

  // The task store hands a serializer only tasks of its own type.
  nlohmann::json save(const std::shared_ptr<engine::ActionTask>& task) override {
    return save_task(std::static_pointer_cast<T>(task));
  }
  TaskStorePack load(const nlohmann::json& data) override {
    return {std::type_index(typeid(T)), std::shared_ptr<engine::ActionTask>(load_task(data))};
  }
  void on_store_add(const std::shared_ptr<engine::ActionTask>& task, ICompStore* store) override {
    on_task_store_add(std::static_pointer_cast<T>(task), store);
  }

  virtual nlohmann::json save_task(const std::shared_ptr<T>& task) = 0;
  virtual std::shared_ptr<T> load_task(const nlohmann::json& data) = 0;
  virtual void on_task_store_add(const std::shared_ptr<T>& /*task*/, ICompStore* /*store*/) {}
};

// One timeline entry that uses a task.
struct TaskRef {
  std::weak_ptr<engine::ActionComponent> action;
  double start = 0.0;
  double duration = 0.0;
};

class ActionTaskStore : public ITaskStore,
                        public IJsonSerialize,
                        public IJsonDeserialize,
                        public UniqueIndexStore<TaskStorePack> {
 public:
  explicit ActionTaskStore(ICompStore* components) : components(components) {}
  ActionTaskStore(const ActionTaskStore&) = delete;
  ActionTaskStore& operator=(const ActionTaskStore&) = delete;

  // The task's address.
  std::uint64_t key(const TaskStorePack& pack) const override;
  // Also forgets every reference list.
  void clear() override;

  void add_serializer(const std::type_info& type, std::unique_ptr<ITaskSerializer>& serializer) override;
  // Records one timeline entry of `action`; a task whose type has no
  // serializer is left out with an info line.
  void add_task_ref(const std::shared_ptr<engine::ActionTask>& task,
                    const std::shared_ptr<engine::ActionComponent>& action, double start, double duration);

  nlohmann::json serialize() noexcept override;
  void deserialize(const nlohmann::json& document) noexcept override;
  // The throwing forms the workspace save and load use.
  nlohmann::json write();
  void read(const nlohmann::json& document);

  const std::string& last_error() const { return last_error_; }

  ICompStore* components;
  std::map<std::type_index, std::unique_ptr<ITaskSerializer>> serializers;
  std::map<const engine::ActionTask*, std::vector<TaskRef>> refs;

 private:
  // Puts the task on the timeline of the action component a reference names.
  void attach_ref(const std::shared_ptr<engine::ActionTask>& task, const nlohmann::json& ref, bool& bound);
  std::string last_error_;
};

}  // namespace corvan::k5
