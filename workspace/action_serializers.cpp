// Serializers of the action and action-sequence components. An action's tasks
// go to the action-task file; a sequence names its actions by their
// positions in the component store.
#include "engine/actions/action_component.hpp"
#include "foundation/heap_block.hpp"
#include "foundation/json_file.hpp"
#include "workspace/action_task_store.hpp"
#include "workspace/component_serializers.hpp"
#include "workspace/json_values.hpp"

namespace corvan::k5 {

namespace {

using nlohmann::json;
using namespace json_values;

CompStorePack action_pack(const std::shared_ptr<engine::ActionComponent>& action) {
  return {std::type_index(typeid(engine::ActionComponent)), action};
}

}  // namespace

json ActionCompLoadSave::save_component(const std::shared_ptr<engine::ActionComponent>& component) {
  json data;
  data["duration"] = component->get_duration();
  data["play_speed"] = component->get_play_speed();
  data["name"] = component->get_name();
  for (const auto& entry : component->get_entries())
    tasks->add_task_ref(entry.task, component, entry.start, entry.duration);
  return data;
}

std::shared_ptr<engine::ActionComponent> ActionCompLoadSave::load_component(const json& data) {
  const double duration = read_double(required(data, "duration"));
  const double play_speed = read_double(required(data, "play_speed"));
  std::string name = read_string(required(data, "name"));
  auto component = std::make_shared<engine::ActionComponent>();
  component->set_duration(duration);
  component->set_play_speed(play_speed);
  component->set_name(std::move(name));
  return component;
}

MadeBytes ActionCompLoadSave::made_bytes(const json&) {
  // The component, and the one call each of its lists of calls on its
  // tasks' start, reset and end holds. Its name is one of the names kept.
  return {utils::shared_block_bytes<engine::ActionComponent>() +
          3 * utils::heap_block_bytes(sizeof(engine::ActionTimeline<engine::ActionTask>::Callback))};
}

void ActionSeqCompLoadSave::on_store_add(const std::shared_ptr<engine::IComponent>& component, ICompStore* store) {
  const auto sequence = std::static_pointer_cast<engine::ActionSeqComponent>(component);
  for (const auto& entry : sequence->get_entries()) store->add(action_pack(entry.task));
}

json ActionSeqCompLoadSave::save_component(const std::shared_ptr<engine::ActionSeqComponent>& component) {
  json data;
  data["duration"] = component->get_duration();
  data["name"] = component->get_name();
  for (const auto& entry : component->get_entries()) {
    json element;
    if (const auto index = store->find_index(action_pack(entry.task))) {
      element = {{"index", *index}, {"start", entry.start}, {"duration", entry.duration}};
    }
    data["actions"].push_back(std::move(element));
  }
  return data;
}

std::shared_ptr<engine::ActionSeqComponent> ActionSeqCompLoadSave::load_component(const json& data) {
  auto sequence = std::make_shared<engine::ActionSeqComponent>();
  sequence->set_name(read_string(required(data, "name")));
  // A sequence without entries is saved without "actions".
  const json* actions = optional(data, "actions");
  if (!actions) return sequence;
  visit_elements(*actions, [&](const json& element) {
    const double duration = read_double(required(element, "duration"));
    const double start = read_double(required(element, "start"));
    const CompStorePack pack = store->get(read_index(required(element, "index")));
    if (const auto action = std::dynamic_pointer_cast<engine::ActionComponent>(pack.component)) {
      sequence->add_action(action, start, duration);
    }
  });
  return sequence;
}

MadeBytes ActionSeqCompLoadSave::made_bytes(const json& data) {
  // The sequence with the call that plays each action it starts, the name it
  // is made with (whose block a short name given after is copied into), and
  // an entry for each action it lists.
  const json* list = optional(data, "actions");
  const std::uint64_t actions = list ? element_count(*list) : 0;
  constexpr std::uint64_t kEntry = sizeof(engine::ActionEntry<engine::ActionComponent>);
  const std::uint64_t entries = utils::list_block_bytes(actions, kEntry);
  return {utils::shared_block_bytes<engine::ActionSeqComponent>() +
              utils::heap_block_bytes(sizeof(engine::ActionTimeline<engine::ActionComponent>::Callback)) +
              utils::string_copy_bytes(engine::ActionSeqComponent::kDefaultName.size()) + entries,
          utils::grown_list_bytes(actions, kEntry) - entries};
}

}  // namespace corvan::k5
