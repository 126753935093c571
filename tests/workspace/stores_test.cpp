// The index stores, the component and action-task stores with the serializers
// that need no device (transforms, graphics, actions, sequences, tasks) and
// the scene file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/actions/action_component.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/pipe_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/json_file.hpp"
#include "support/heap_use.hpp"
#include "support/log_capture.hpp"
#include "workspace/action_task_store.hpp"
#include "workspace/component_serializers.hpp"
#include "workspace/component_store.hpp"
#include "workspace/json_values.hpp"
#include "workspace/scene_serializer.hpp"
#include "workspace/task_serializers.hpp"

namespace corvan::k5 {
namespace {

using nlohmann::json;

struct Item {
  std::uint64_t id;
};

class ItemStore : public UniqueIndexStore<std::shared_ptr<Item>, TextureExtData> {
 public:
  std::uint64_t key(const std::shared_ptr<Item>& item) const override { return item->id; }
};

// Adds ids 5 and 9, marks the data at position 0, then adds a second object with id 5. The size
// stays 2 and position 0 keeps its mark, so a duplicate add neither appends nor resets the data of
// the stored item. The untouched position 1 shows that fresh data starts with store_image true.
TEST(UniqueIndexStore, KeepsTheFirstPositionOfAKey) {
  ItemStore store;
  // On an empty store a lookup gives an empty result, which tests false, and get(0) throws instead
  // of reading past the end.
  EXPECT_FALSE(store.find_index(std::make_shared<Item>(Item{1})));
  EXPECT_THROW(store.get(0), std::out_of_range);
  auto a = std::make_shared<Item>(Item{5});
  store.add(a);
  store.add(std::make_shared<Item>(Item{9}));
  std::get<0>(store.ext_data[0]).store_image = false;
  // Another object with a stored key is the stored item.
  store.add(std::make_shared<Item>(Item{5}));
  EXPECT_EQ(store.size(), 2u);
  EXPECT_EQ(store.find_index(std::make_shared<Item>(Item{5})), 0u);
  EXPECT_FALSE(std::get<0>(store.ext_data[0]).store_image);
  EXPECT_TRUE(std::get<0>(store.ext_data[1]).store_image);
  // items() hands back a copy: clearing it leaves the store at two elements.
  auto copy = store.items();
  copy.clear();
  EXPECT_EQ(store.size(), 2u);
  // Position 2 is one past the end of a two-element store, and the test pins the exact what() text
  // of the out_of_range it raises.
  try {
    store.get(2);
    FAIL();
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "invalid vector subscript");
  }
  // clear must drop the key index as well as the elements. Id 9 was at position 1 before and is
  // found at 0 once re-added.
  store.clear();
  EXPECT_EQ(store.size(), 0u);
  store.add(std::make_shared<Item>(Item{9}));
  EXPECT_EQ(store.find_index(std::make_shared<Item>(Item{9})), 0u);
}

// Starts from [5, 9, 7] with the data of 9 marked. The steps check that the key index and the
// per-position data follow each element through an erase, two replaces, adds and a move.
TEST(UniqueIndexStore, FindsTheFirstPositionOfAKeyAfterAnEraseAndAReplace) {
  ItemStore store;
  for (std::uint64_t id : {5, 9, 7}) store.add(std::make_shared<Item>(Item{id}));
  std::get<0>(store.ext_data[1]).store_image = false;
  const auto find = [&store](std::uint64_t id) { return store.find_index(std::make_shared<Item>(Item{id})); };

  // After erasing position 0 the store is [9, 7]. Every later position shifts down by one, and 5
  // is no longer found.
  store.erase(0);
  EXPECT_EQ(store.size(), 2u);
  EXPECT_EQ(find(9), 0u);
  EXPECT_EQ(find(7), 1u);
  EXPECT_FALSE(find(5));
  EXPECT_FALSE(std::get<0>(store.ext_data.at(0)).store_image);  // the data went with the item

  // replace(1, 5) gives [9, 5], so 7 is gone. replace(0, 5) then gives [5, 5]: two positions share
  // a key, and the lookup answers the first one, 0. A replace keeps the data of its position, so
  // the mark that moved to 0 with 9 stays.
  store.replace(1, std::make_shared<Item>(Item{5}));
  EXPECT_EQ(find(5), 1u);
  EXPECT_FALSE(find(7));
  store.replace(0, std::make_shared<Item>(Item{5}));
  EXPECT_EQ(find(5), 0u);
  EXPECT_FALSE(find(9));
  EXPECT_FALSE(std::get<0>(store.ext_data.at(0)).store_image);
  // Adding 9 appends it as [5, 5, 9]. The second 5 is a stored key and adds nothing, so the size
  // is 3 and 9 sits at 2.
  store.add(std::make_shared<Item>(Item{9}));
  store.add(std::make_shared<Item>(Item{5}));
  EXPECT_EQ(store.size(), 3u);
  EXPECT_EQ(find(9), 2u);

  // Move construction carries the elements and the key index. The moved-from store is left with no
  // elements, and find, still bound to it, finds nothing.
  ItemStore moved(std::move(store));
  EXPECT_EQ(moved.elements.size(), 3u);
  EXPECT_EQ(moved.find_index(std::make_shared<Item>(Item{9})), 2u);
  EXPECT_TRUE(store.elements.empty());
  EXPECT_FALSE(find(9));
}

// Every key the store asks for is counted.
class CountingItemStore : public ItemStore {
 public:
  // key is const, so the counter it bumps is declared mutable.
  std::uint64_t key(const std::shared_ptr<Item>& item) const override {
    ++keys;
    return ItemStore::key(item);
  }
  mutable std::size_t keys = 0;
};

TEST(UniqueIndexStore, AnAddLooksAtTheKeysOfNoItemsStoredBefore) {
  // Each id is added twice, 20,000 adds in all. The bound of 30,001 key calls grows linearly with
  // the count. An add that looked at the key of every stored item would need on the order of 10^8
  // calls here.
  constexpr std::uint64_t kItems = 10'000;
  CountingItemStore store;
  for (std::uint64_t id = 1; id <= kItems; ++id) {
    store.add(std::make_shared<Item>(Item{id}));
    store.add(std::make_shared<Item>(Item{id}));
  }
  EXPECT_EQ(store.size(), kItems);
  // The item's own key and, once, the key of each item that entered.
  EXPECT_LE(store.keys, 3 * kItems + 1);

  // Erasing id 1 shifts every item down, so id 2 lands at 0 and id 10,000 at 9,998, which is
  // kItems - 2. The counter is reset so only the lookups after the erase are counted. The bound
  // allows one pass over the 9,999 remaining keys plus the two probed ones.
  store.erase(0);
  store.keys = 0;
  EXPECT_EQ(store.find_index(std::make_shared<Item>(Item{2})), 0u);
  EXPECT_EQ(store.find_index(std::make_shared<Item>(Item{kItems})), kItems - 2);
  EXPECT_LE(store.keys, kItems + 2);  // indexed once again after the erase
}

// A component store with the serializers that need no back end.
struct DevicelessStores {
  // Registers every component serializer that needs no device on this store and on the shared task
  // store. It then adds the animation and translation task loaders, so tasks read later can be
  // made from both kinds of key.
  DevicelessStores() {
    ComponentSerializerSetup setup;
    setup.components = &components;
    setup.tasks = tasks;
    setup.register_all();
    std::unique_ptr<ITaskSerializer> animation = std::make_unique<AnimationTaskLoader>();
    tasks->add_serializer(typeid(engine::AnimationTask), animation);
    register_translation_task_loader(*tasks);
  }

  ComponentStore components;
  // Declared after components, so the store already exists when its address is handed to the task
  // store.
  std::shared_ptr<ActionTaskStore> tasks = std::make_shared<ActionTaskStore>(&components);
};

// The pack is keyed by the static type T. That is the type the store looks its serializer up by,
// not the dynamic type of the object.
template <class T>
CompStorePack pack(const std::shared_ptr<T>& component) {
  return {std::type_index(typeid(T)), component};
}

class ComponentStoreTest : public testing::Test, public DevicelessStores {};

// Three adds yield two entries, because the repeated transform is a stored key. Each entry's
// fields come out in key order, and 0.1f widened to double prints as 0.10000000149011612.
TEST_F(ComponentStoreTest, TranslationAndGraphicsInTheFileFormat) {
  auto transform = std::make_shared<engine::TranslationComponent>();
  transform->translate = {1.0f, 0.1f, -2.0f};
  components.add(pack(transform));
  components.add(pack(std::make_shared<engine::GraphicsComponent>()));
  components.add(pack(transform));  // stored once
  const json document = components.write();
  EXPECT_EQ(document.dump(),
            R"({"Components":[{"data":{"rotate":{"X":0.0,"Y":0.0,"Z":0.0},"scale":{"X":1.0,"Y":1.0,"Z":1.0},)"
            R"("translate":{"X":1.0,"Y":0.10000000149011612,"Z":-2.0}},"key":"Translation"},)"
            R"({"data":{"Graphics":true},"key":"Graphics"}]})");

  // A store with nothing in it writes null, not an empty array.
  ComponentStore empty;
  EXPECT_TRUE(empty.write().is_null());
}

// The lowercase key "translation" has no serializer, so position 0 holds a null component and the
// two entries after it keep positions 1 and 2. The Graphics entry with data false still yields a
// visible component.
TEST_F(ComponentStoreTest, ReadsBackAndKeepsPositionsOfWhatItCannotMake) {
  const json document = json::parse(R"({"Components": [
      {"key": "translation", "data": {}},
      {"key": "Graphics", "data": false},
      {"key": "Translation", "data": {"translate": {"X": 1, "Y": 2, "Z": 3}, "rotate": {"X": 0, "Y": 0, "Z": 0},
                                      "scale": {"X": 1, "Y": 1, "Z": 1}}}]})");
  components.read(document);
  ASSERT_EQ(components.size(), 3u);
  EXPECT_EQ(components.get(0).component, nullptr);
  EXPECT_TRUE(std::dynamic_pointer_cast<engine::GraphicsComponent>(components.get(1).component)->visible);
  const auto transform = std::dynamic_pointer_cast<engine::TranslationComponent>(components.get(2).component);
  ASSERT_NE(transform, nullptr);
  EXPECT_EQ(transform->translate, glm::vec3(1, 2, 3));
  // A placeholder is written back so the positions after it stay.
  EXPECT_EQ(components.write()["Components"][0], json({{"data", nullptr}, {"key", ""}}));
}

// As a load takes in sky boxes: an element held back keeps its position as
// a placeholder and is put in later.
TEST_F(ComponentStoreTest, AComponentPutInForAPlaceholderIsFoundAtItsPosition) {
  // The hook decides for each entry whether to hold it back. Here only the entry whose data is 2
  // is held, leaving a null placeholder at position 1. Neither an empty pack nor a component not
  // yet stored is found.
  components.read(json::parse(R"({"Components": [{"key": "Graphics", "data": 1}, {"key": "Graphics", "data": 2},
                                                 {"key": "Graphics", "data": 3}]})"),
                  [](IComponentSerializer&, const json& data) { return data == 2; });
  ASSERT_EQ(components.size(), 3u);
  EXPECT_EQ(components.get(1).component, nullptr);
  EXPECT_FALSE(components.find_index(CompStorePack{}));
  const auto graphics = std::make_shared<engine::GraphicsComponent>();
  EXPECT_FALSE(components.find_index(pack(graphics)));

  // replace fills the placeholder, so the component is then found at 1. Adding it again counts as
  // a duplicate and the size stays 3.
  components.replace(1, pack(graphics));
  EXPECT_EQ(components.find_index(pack(graphics)), 1u);
  EXPECT_EQ(components.find_index(components.get(2)), 2u);
  components.add(pack(graphics));
  EXPECT_EQ(components.size(), 3u);
}

// A null document, an empty array and a null array all read as nothing. Each broken text uses a
// fresh store with its own serializers, so an error left by one text cannot satisfy the check for
// the next. deserialize is the call that reports through last_error.
TEST_F(ComponentStoreTest, EmptyAndBrokenDocuments) {
  components.read(json(nullptr));
  components.read(json::parse(R"({"Components": []})"));
  components.read(json::parse(R"({"Components": null})"));
  EXPECT_EQ(components.size(), 0u);
  const char* broken[] = {
      R"([1])",
      R"({"Comps": []})",
      R"({"Components": [5]})",
      R"({"Components": [{"data": {}}]})",
      R"({"Components": [{"key": 3, "data": {}}]})",
      R"({"Components": [{"key": "Translation"}]})",
      R"({"Components": [{"key": "Translation", "data": {"translate": {"X": 1}}}]})",
  };
  for (const char* text : broken) {
    ComponentStore store;
    ComponentSerializerSetup setup;
    setup.components = &store;
    setup.tasks = tasks;
    setup.register_all();
    store.deserialize(json::parse(text));
    EXPECT_FALSE(store.last_error().empty()) << text;
  }
}

// The pack claims PipeComponent, which has no registered serializer. The serializer lookup throws
// out_of_range, and the store stays empty.
TEST_F(ComponentStoreTest, AComponentWithoutSerializerIsRefusedBeforeItsHook) {
  auto pipe_type = std::type_index(typeid(engine::PipeComponent));
  try {
    components.add({pipe_type, std::make_shared<engine::GraphicsComponent>()});
    FAIL();
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "invalid map<K, T> key");
  }
  EXPECT_EQ(components.size(), 0u);
}

TEST_F(ComponentStoreTest, ASecondSerializerOfATypeIsDropped) {
  // Compares raw pointers, so the check holds only if the original serializer object is still the
  // registered one.
  auto* first = components.serializers.at(typeid(engine::TranslationComponent)).get();
  components.register_serializer(typeid(engine::TranslationComponent), std::make_unique<TranslationLoaderSaver>());
  EXPECT_EQ(components.serializers.at(typeid(engine::TranslationComponent)).get(), first);
}

// Adding the sequence first adds its actions ahead of it, in the order of their start times. first
// (start 0) goes to position 0 and second (start 10) to 1, though second joined the sequence
// first. The written entries name actions by store position. The duration of 15 is the last start,
// 10, plus its 5.
TEST_F(ComponentStoreTest, ASequenceBringsItsActionsFirst) {
  auto first = std::make_shared<engine::ActionComponent>();
  auto second = std::make_shared<engine::ActionComponent>();
  auto sequence = std::make_shared<engine::ActionSeqComponent>();
  sequence->set_name("Show");
  sequence->add_action(second, 10.0, 5.0);
  sequence->add_action(first, 0.0, 5.0);
  components.add(pack(sequence));
  ASSERT_EQ(components.size(), 3u);
  EXPECT_EQ(components.get(0).component, first);
  EXPECT_EQ(components.get(1).component, second);
  EXPECT_EQ(components.get(2).component, sequence);
  const json data = components.write()["Components"][2]["data"];
  EXPECT_EQ(data.dump(),
            R"({"actions":[{"duration":5.0,"index":0,"start":0.0},{"duration":5.0,"index":1,"start":10.0}],)"
            R"("duration":15.0,"name":"Show"})");
}

// The store ends up as [action, sequence, empty sequence]. A sequence with no entries writes no
// "actions" key at all. After the round trip, the sequence's single entry points at the very
// action object read at position 0. The empty sequence comes back with the name "Default Action
// Seq".
TEST_F(ComponentStoreTest, ActionsAndSequencesRoundTripIncludingEmptyOnes) {
  auto action = std::make_shared<engine::ActionComponent>();
  action->set_name("Spin");
  action->set_duration(2000.0);
  action->set_play_speed(0.5);
  auto empty_sequence = std::make_shared<engine::ActionSeqComponent>();
  auto sequence = std::make_shared<engine::ActionSeqComponent>();
  sequence->set_name("Seq");
  sequence->add_action(action, 10.0, 5.0);
  components.add(pack(sequence));
  components.add(pack(empty_sequence));
  const json document = components.write();
  EXPECT_FALSE(document["Components"][2]["data"].contains("actions"));

  DevicelessStores other;
  other.components.read(document);
  ASSERT_EQ(other.components.size(), 3u);
  const auto read_action = std::dynamic_pointer_cast<engine::ActionComponent>(other.components.get(0).component);
  EXPECT_EQ(read_action->get_name(), "Spin");
  EXPECT_EQ(read_action->get_duration(), 2000.0);
  EXPECT_EQ(read_action->get_play_speed(), 0.5);
  EXPECT_EQ(read_action->get_state(), engine::ActionComponent::kStopped);
  const auto read_sequence = std::dynamic_pointer_cast<engine::ActionSeqComponent>(other.components.get(1).component);
  EXPECT_EQ(read_sequence->get_duration(), 15.0);
  ASSERT_EQ(read_sequence->get_entries().size(), 1u);
  EXPECT_EQ(read_sequence->get_entries()[0].task, read_action);
  const auto read_empty = std::dynamic_pointer_cast<engine::ActionSeqComponent>(other.components.get(2).component);
  EXPECT_EQ(read_empty->get_name(), "Default Action Seq");
  EXPECT_TRUE(read_empty->get_entries().empty());
}

TEST_F(ComponentStoreTest, ActionRecordsAreStrict) {
  const char* bad[] = {
      R"({"duration": 1, "play_speed": true, "name": "a"})",
      R"({"duration": 1, "play_speed": 1, "name": 5})",
      R"({"duration": 1, "name": "a"})",
  };
  auto& serializer = *components.serializers.at(typeid(engine::ActionComponent));
  // Each record calls the action serializer's load directly. A wrong type for play_speed or name,
  // or a missing play_speed, throws.
  for (const char* text : bad) EXPECT_ANY_THROW(serializer.load(json::parse(text))) << text;
  // A sequence entry naming another kind of component is skipped.
  components.add(pack(std::make_shared<engine::GraphicsComponent>()));
  // The sequence loader resolves an entry's index against the store as it is now. Position 0 holds
  // a Graphics component, so that entry is dropped rather than attached.
  auto& sequences = *components.serializers.at(typeid(engine::ActionSeqComponent));
  const auto loaded = sequences.load(json::parse(R"({"name": "s", "duration": 99,
      "actions": [{"index": 0, "start": 10, "duration": 5}]})"));
  EXPECT_TRUE(std::static_pointer_cast<engine::ActionSeqComponent>(loaded.second)->get_entries().empty());
  EXPECT_ANY_THROW(sequences.load(json::parse(R"({"name": "s", "actions": [null]})")));
}

// ---------------------------------------------------------------- action tasks

TEST_F(ComponentStoreTest, TasksAreWrittenOnceWithEveryReference) {
  // The store holds the transform at 0 and the two actions at 1 and 2. One task sits on both
  // timelines, and the task file should hold it once, with a reference to each action position.
  auto transform = std::make_shared<engine::TranslationComponent>();
  auto turn = std::make_shared<TranslationTask>();
  turn->component = transform;
  turn->set_name("Turn");
  auto first = std::make_shared<engine::ActionComponent>();
  auto second = std::make_shared<engine::ActionComponent>();
  first->add_task(turn, 0.0, 100.0);
  second->add_task(turn, 50.0, 25.0);
  components.add(pack(transform));
  components.add(pack(first));
  components.add(pack(second));
  components.write();  // reports the timeline entries
  // The task's data names the transform by its store position 0. The refs carry each action's
  // position with that timeline's start and duration.
  const json document = tasks->write();
  EXPECT_EQ(
      document.dump(),
      R"({"Tasks":[{"Refs":[{"Action":1,"Duration":100.0,"Start":0.0},{"Action":2,"Duration":25.0,"Start":50.0}],)"
      R"("data":{"Translation":0},"key":"Translation","name":"Turn"}]})");

  // A second save from emptied stores writes the same.
  components.clear();
  tasks->clear();
  components.add(pack(transform));
  components.add(pack(first));
  components.add(pack(second));
  components.write();
  EXPECT_EQ(tasks->write(), document);

  // Components are read before tasks, because task references are resolved to action positions in
  // the component store. Both timelines then share one task object, tied to the transform read at
  // position 0.
  DevicelessStores other;
  other.components.read(components.write());
  other.tasks->read(document);
  ASSERT_EQ(other.tasks->size(), 1u);
  const auto read_first = std::static_pointer_cast<engine::ActionComponent>(other.components.get(1).component);
  const auto read_second = std::static_pointer_cast<engine::ActionComponent>(other.components.get(2).component);
  ASSERT_EQ(read_first->get_entries().size(), 1u);
  ASSERT_EQ(read_second->get_entries().size(), 1u);
  EXPECT_EQ(read_first->get_entries()[0].task, read_second->get_entries()[0].task);
  EXPECT_EQ(read_second->get_entries()[0].start, 50.0);
  const auto task = std::static_pointer_cast<TranslationTask>(read_first->get_entries()[0].task);
  EXPECT_EQ(task->get_name(), "Turn");
  EXPECT_EQ(task->component, other.components.get(0).component);
}

// The task's transform is never added to the component store, so its data is written as null.
TEST_F(ComponentStoreTest, ATaskWhoseTransformWasNotSavedRoundTrips) {
  auto turn = std::make_shared<TranslationTask>();
  turn->component = std::make_shared<engine::TranslationComponent>();  // not in any saved object
  auto action = std::make_shared<engine::ActionComponent>();
  action->add_task(turn, 0.0, 1.0);
  components.add(pack(action));
  components.write();
  const json document = tasks->write();
  EXPECT_TRUE(document["Tasks"][0]["data"].is_null());
  DevicelessStores other;
  other.components.read(components.write());
  other.tasks->read(document);
  const auto action_read = std::static_pointer_cast<engine::ActionComponent>(other.components.get(0).component);
  ASSERT_EQ(action_read->get_entries().size(), 1u);
  // Without transform the task changes nothing: it is not tied to the
  // transform of the saved one, nor given one of its own.
  const auto read_task = std::dynamic_pointer_cast<TranslationTask>(action_read->get_entries()[0].task);
  ASSERT_TRUE(read_task);
  EXPECT_EQ(read_task->component, nullptr);
  // update on a task with a null transform neither throws nor gives the task one. The original
  // transform stays unrotated, showing the two tasks are not linked.
  EXPECT_NO_THROW(read_task->update(0.5));
  EXPECT_EQ(read_task->component, nullptr);
  EXPECT_EQ(turn->component->rotate, glm::vec3(0.0f));
}

TEST_F(ComponentStoreTest, TaskReferencesAreChecked) {
  components.add(pack(std::make_shared<engine::GraphicsComponent>()));
  components.add(pack(std::make_shared<engine::ActionComponent>()));
  // Builds a one-task document from raw JSON fragments for the data and the refs. The store holds
  // Graphics at 0 and an action at 1.
  const auto task_with = [](const std::string& data, const std::string& refs) {
    return json::parse(R"({"Tasks": [{"key": "Translation", "name": "t", "data": )" + data + R"(, "Refs": )" + refs +
                       "}]}");
  };
  // The sink is attached only for this read and removed afterwards, so its count cannot include
  // warnings from other tests.
  auto sink = std::make_shared<test::CapturingSink>();
  spdlog::default_logger()->sinks().push_back(sink);
  // A reference to another kind of component is skipped with a warning.
  tasks->read(task_with("null", R"([{"Action": 0, "Start": "x"}, {"Action": 1, "Start": 2, "Duration": 1}])"));
  EXPECT_EQ(sink->count("Component in Action Task Ref is not Action Component"), 1u);
  EXPECT_EQ(std::static_pointer_cast<engine::ActionComponent>(components.get(1).component)->get_entries().size(), 1u);
  spdlog::default_logger()->sinks().pop_back();
  // A translation task pointed at anything but a transform is refused.
  EXPECT_THROW(tasks->read(task_with(R"({"Translation": 1})", "[]")), std::invalid_argument);
  EXPECT_THROW(tasks->read(task_with("null", R"([{"Action": 7, "Start": 0, "Duration": 1}])")), std::out_of_range);
  // An unknown serializer name skips the task.
  tasks->clear();
  // The unknown key "Spin" skips the whole task, including its malformed Refs value of 5.
  tasks->read(json::parse(R"({"Tasks": [{"key": "Spin", "name": "x", "data": 1, "Refs": 5}]})"));
  EXPECT_EQ(tasks->size(), 0u);
}

TEST(AnimationTaskLoader, LoadedTablesEndExactlyOnTheLastKey) {
  // A straight curve from (0, 0) to (1, 10), as a file holds it.
  const auto straight = [](double end_x, std::uint64_t resolution) {
    // All nine curves start null with the given table resolution. Only t_x gets one segment whose
    // control points lie on the straight line from (0, 0) to (end_x, 10).
    json data;
    for (const char* name : {"t_x", "t_y", "t_z", "r_x", "r_y", "r_z", "s_x", "s_y", "s_z"}) {
      data[name] = nullptr;
      data[std::string(name) + "_lut"] = resolution;
    }
    data["t_x"] = json::array({{{"x", 0}, {"y", 0}},
                               {{"x", end_x / 3}, {"y", 10.0 / 3}},
                               {{"x", 2 * end_x / 3}, {"y", 20.0 / 3}},
                               {{"x", end_x}, {"y", 10}}});
    return data;
  };
  struct Case {
    const char* name;
    double end_x;
    std::uint64_t resolution;
    std::size_t samples;  // including the end point
  };
  // The sample count is resolution times the span of x, plus the end point. For example, 100 × 1 +
  // 1 = 101, 7 × 1 + 1 = 8, 1 × 1 + 1 = 2 and 100 × 0.5 + 1 = 51.
  const Case cases[] = {
      {"resolution 100", 1.0, 100, 101},
      {"resolution 7", 1.0, 7, 8},
      {"resolution 1", 1.0, 1, 2},
      {"half a unit", 0.5, 100, 51},
  };
  AnimationTaskLoader loader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto task = loader.load_task(straight(c.end_x, c.resolution));
    const auto& lut = task->t_x.lut;
    ASSERT_EQ(lut.size(), c.samples);
    EXPECT_EQ(lut.front().t, 0.0f);
    EXPECT_EQ(lut.front().v, 0.0f);
    EXPECT_EQ(lut.back().t, static_cast<float>(c.end_x));
    EXPECT_EQ(lut.back().v, 10.0f);
    // The animation's end pose is the last key's value.
    float value = 0.0f;
    engine::evaluate_curve(static_cast<float>(c.end_x), task->t_x, value);
    EXPECT_EQ(value, 10.0f);
    EXPECT_TRUE(task->t_y.lut.empty());
  }

  // Without samples or with a segment running backwards there is no table.
  json data = straight(1.0, 0);
  EXPECT_TRUE(loader.load_task(data)->t_x.lut.empty());
  data = straight(-1.0, 100);
  EXPECT_TRUE(loader.load_task(data)->t_x.lut.empty());
}

TEST(AnimationTaskLoader, CurvesRoundTripAndHugeTablesAreRefused) {
  AnimationTaskLoader loader;
  auto task = std::make_shared<engine::AnimationTask>();
  // One segment of four points on t_x, and a resolution of 7 on r_y with no curve.
  task->t_x.keys.push_back({{0, 0}, {0.25f, 0}, {0.75f, 1}, {1, 1}});
  task->r_y.lut_resolution = 7;
  // Saving writes the four points, null for curves without keys, and each curve's resolution under
  // its "_lut" key.
  json data = loader.save_task(task);
  EXPECT_EQ(data["t_x"].size(), 4u);
  EXPECT_TRUE(data["s_z"].is_null());
  EXPECT_EQ(data["r_y_lut"], 7);
  data["t_x"].push_back({{"x", 2}, {"y", 2}});  // an incomplete group is ignored
  // The fifth point does not complete a second group of four, so one segment is read. A resolution
  // of 50.7 is read as 50, giving 50 × 1 + 1 = 51 samples.
  data["t_x_lut"] = 50.7;
  const auto read = loader.load_task(data);
  ASSERT_EQ(read->t_x.keys.size(), 1u);
  EXPECT_EQ(read->t_x.lut_resolution, 50u);
  EXPECT_EQ(read->t_x.lut.size(), 51u);
  EXPECT_EQ(read->r_y.lut_resolution, 7u);

  // A resolution of 10^12 is refused with length_error, and so is a span of 10^30 at resolution
  // 100. A missing "_lut" key for a curve makes the load throw.
  data["t_x_lut"] = 1e12;
  EXPECT_THROW(loader.load_task(data), std::length_error);
  data["t_x_lut"] = 100;
  data["t_x"][3]["x"] = 1e30;  // a span of 1e32 samples
  EXPECT_THROW(loader.load_task(data), std::length_error);
  data.erase("t_y_lut");
  EXPECT_ANY_THROW(loader.load_task(data));
}

// The tasks of action_tasks.json, of both kinds, each placed on two action
// timelines, are charged what they take with their tables and names: never
// less than the heap they take while the store reads them, and not much
// more than what they keep.
TEST(ActionTaskStore, TasksAreChargedWhatTheyTakeOnTheirTimelines) {
  DevicelessStores stores;
  // Even tasks are Translation with null data. Odd tasks are Animation with nine null curves at
  // resolution 100. Each task sits on action i % 500 and action (7i + 3) % 500.
  constexpr int kActions = 500, kTasks = 4000;
  for (int i = 0; i < kActions; ++i) stores.components.add(pack(std::make_shared<engine::ActionComponent>()));
  json data;
  for (const char* key : {"t_x", "t_y", "t_z", "r_x", "r_y", "r_z", "s_x", "s_y", "s_z"}) {
    data[key] = nullptr;
    data[std::string(key) + "_lut"] = 100;
  }
  json document = {{"Tasks", json::array()}};
  for (int i = 0; i < kTasks; ++i) {
    const json refs = {{{"Action", i % kActions}, {"Start", 0}, {"Duration", 10}},
                       {{"Action", (i * 7 + 3) % kActions}, {"Start", i}, {"Duration", 10}}};
    document["Tasks"].push_back({{"key", i % 2 ? "Animation" : "Translation"},
                                 {"name", "A task with a long name " + std::to_string(i)},
                                 {"data", i % 2 ? data : json()},
                                 {"Refs", refs}});
  }
  utils::JsonMemory memory;
  const std::int64_t before = test::heap_use::now();
  // The high-water mark is reset so peak measures only the growth during this read.
  test::heap_use::reset_most();
  stores.tasks->read(document);
  const std::int64_t held = test::heap_use::now() - before;
  const std::int64_t peak = test::heap_use::most() - before;
  ASSERT_EQ(stores.tasks->size(), static_cast<std::size_t>(kTasks));
  // The tables are charged as they are built, the rest before the load
  // makes any of it.
  EXPECT_EQ(memory.held(), AnimationTaskLoader::tables_bytes(document));
  // The charge is the table bytes, plus what tasks_made_bytes and kept_names_bytes count from the
  // document. It must cover the peak heap growth of the read and stay within 1.3 times what
  // remains held afterwards.
  const std::uint64_t charged = memory.held() + tasks_made_bytes(document) + json_values::kept_names_bytes(document);
  // Where the heap cannot be counted, only the table charge above is checked.
  if (!test::heap_use::kCounts) return;
  EXPECT_GE(static_cast<std::int64_t>(charged), peak);
  EXPECT_LE(static_cast<double>(charged), 1.3 * static_cast<double>(held));
}

// A task's curves are charged what they take on the heap, each list of
// segments and each table before it is made: never less, and not much more.
// One byte short of it, the task is refused at its last table, naming it and
// the task by its place in the file and its name, and nothing stays charged.
// A save counts what the load charges.
TEST(AnimationTaskLoader, CurvesAreChargedWhatTheyTakeAndRefusedPastTheBudget) {
  // A segment from (x0, 0) to (x1, 3) with its control points evenly spaced. 4,096 such segments
  // of width 1/4096 cover x from 0 to 1.
  const auto straight = [](float x0, float x1) {
    return json::array({{{"x", x0}, {"y", 0}},
                        {{"x", x0 + (x1 - x0) / 3}, {"y", 1}},
                        {{"x", x0 + 2 * (x1 - x0) / 3}, {"y", 2}},
                        {{"x", x1}, {"y", 3}}});
  };
  json many_segments = json::array();
  for (int i = 0; i < 4096; ++i) {
    for (const json& point : straight(i / 4096.0f, (i + 1) / 4096.0f)) many_segments.push_back(point);
  }
  struct Case {
    const char* name;
    json points;
    std::uint64_t resolution;
  };
  // The largest resolution the curve will take, a small one, and 10,000 over many short segments.
  const Case cases[] = {
      {"the largest table", straight(0, 1), engine::AnimationCurve::kMaxTableSamples - 1},
      {"a small table", straight(0, 1), 100},
      {"many segments", many_segments, 10'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's curve is read last; the others have tables of the end point alone.
    json data;
    for (const char* key : {"t_x", "t_y", "t_z", "r_x", "r_y", "r_z", "s_x", "s_y"}) {
      data[key] = nullptr;
      data[std::string(key) + "_lut"] = 0;
    }
    data["s_z"] = c.points;
    data["s_z_lut"] = c.resolution;

    AnimationTaskLoader loader;
    std::int64_t task_block = 0;  // the task itself, which the document's charge covers
    {
      // Measured in its own scope, so that task is freed before the load's measurement begins.
      const std::int64_t before = test::heap_use::now();
      const auto task = std::make_shared<engine::AnimationTask>();
      task_block = test::heap_use::now() - before;
    }
    utils::JsonMemory memory;
    const std::int64_t before = test::heap_use::now();
    test::heap_use::reset_most();
    const auto task = loader.load_task(data);
    // The task itself is subtracted, leaving only what the curves took.
    const std::int64_t held = test::heap_use::now() - before - task_block;
    const std::int64_t peak = test::heap_use::most() - before - task_block;
    const std::uint64_t charged = memory.held();
    // The charge never rose above its final value during the load.
    EXPECT_EQ(memory.peak(), charged);
    // The table's capacity equals the sample count the charge was computed from, so it holds no
    // spare capacity beyond it.
    ASSERT_EQ(task->s_z.lut.capacity(),
              engine::AnimationCurve::table_samples(task->s_z.keys, task->s_z.lut_resolution));
    if (test::heap_use::kCounts) {
      // The allocator may hand out a free block up to 16 bytes larger than
      // asked, the rest too small to split off: so for each of the ten blocks.
      constexpr std::int64_t kUnsplit = 10 * 16;
      EXPECT_GE(static_cast<std::int64_t>(charged) + kUnsplit, peak);
      EXPECT_LE(static_cast<double>(charged), 1.3 * static_cast<double>(held));
    }

    // The unknown "Spin" task comes first and is skipped. tables_bytes of the whole document must
    // still equal what loading "Rise" alone charged.
    const json document = {{"Tasks",
                            {{{"key", "Spin"}, {"name", "skipped"}, {"data", 1}, {"Refs", json::array()}},
                             {{"key", "Animation"}, {"name", "Rise"}, {"data", data}, {"Refs", json::array()}}}}};
    EXPECT_EQ(AnimationTaskLoader::tables_bytes(document), charged);

    DevicelessStores stores;
    // A JsonMemory whose limit is one byte below the charge. The read must fail at the last table,
    // s_z. The error names the task by its file position, 1, counting the skipped task, and by its
    // name.
    utils::JsonMemory too_little(utils::JsonMemory::Holder::set, charged - 1);
    try {
      stores.tasks->read(document);
      ADD_FAILURE() << "made";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(),
                "Cannot make the animation table of \"s_z\" of task 1 \"Rise\": the set needs more memory than a "
                "set may take (" +
                    std::to_string(charged - 1) + " bytes)");
    }
    // After the refusal no task was kept, and every byte charged along the way was released.
    EXPECT_EQ(stores.tasks->size(), 0u);
    EXPECT_EQ(too_little.held(), 0u);
  }
}

TEST(TranslationTask, TurnsItsTransformAboutY) {
  TranslationTask task;
  task.component = std::make_shared<engine::TranslationComponent>();
  // update prints to stdout, which is captured to pin its exact text.
  testing::internal::CaptureStdout();
  task.update(0.5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Exec \n");
  EXPECT_FLOAT_EQ(task.component->rotate.y, 1.57f);
}

// ---------------------------------------------------------------- scene file

class Observer : public engine::scene_::IObjObserver {
 public:
  // Records the names in the order the scene reports objects being added.
  void on_add(const std::shared_ptr<engine::IGameObject>& object) override { added.push_back(object->get_name()); }
  std::vector<std::string> added;
};

class SceneFileTest : public ComponentStoreTest {
 protected:
  // The object is made and named through the scene but is placed only by a later add_obj.
  std::shared_ptr<engine::IGameObject> make(const std::string& name) {
    auto object = scene.create_obj();
    object->set_name(name);
    return object;
  }

  std::shared_ptr<Observer> observer = std::make_shared<Observer>();
  // Declared after observer, which it is constructed with.
  engine::Scene scene{observer};
};

// Root holds Graphics and two transforms, Child sits under Root, and Empty is a second root.
TEST_F(SceneFileTest, WritesComponentsInTypeOrderAndChildrenAfterTheirParent) {
  auto root = make("Root");
  root->add_component(std::make_shared<engine::GraphicsComponent>());
  auto second_transform = std::make_shared<engine::TranslationComponent>();
  root->add_component(std::make_shared<engine::TranslationComponent>());
  root->add_component(second_transform);
  auto child = make("Child");
  scene.add_obj(root, nullptr);
  scene.add_obj(child, root);
  scene.add_obj(make("Empty"), nullptr);
  // Writing the scene adds each object's components to the store and lists them by store position.
  // A child is written inside its parent's Children, and an object without components writes null.
  // The second transform added lands at position 1, not at the position its add order would give.
  const json master = SceneSerializer(scene, components).write();
  EXPECT_EQ(master.dump(),
            R"({"Objs":[{"Children":[{"Components":null,"name":"Child"}],"Components":[0,1,2],"name":"Root"},)"
            R"({"Components":null,"name":"Empty"}]})");
  EXPECT_EQ(components.get(1).component, second_transform);
  // Saving again from the same store gives the same positions.
  EXPECT_EQ(SceneSerializer(scene, components).write(), master);

  engine::Scene empty_scene{observer};
  EXPECT_TRUE(SceneSerializer(empty_scene, components).write().is_null());
}

TEST_F(SceneFileTest, ReadsObjectsSharesComponentsAndSkipsUnknownPositions) {
  // Graphics at 0, a null placeholder for the unknown key at 1, and Graphics at 2.
  components.read(json::parse(R"({"Components": [{"key": "Graphics", "data": 1}, {"key": "?", "data": 1},
                                                 {"key": "Graphics", "data": 1}]})"));
  const json master = json::parse(R"({"Objs": [
      {"name": "A", "Components": [0, 7, 2, 1], "Children": [{"name": "B", "Components": null}]},
      {"name": "C", "Components": [0]}]})");
  // A lists 7, past the store, and 1, the placeholder, and both are skipped, so A gets two
  // components. C lists 0 and receives the same Graphics object as A rather than a copy.
  SceneDeserializer(scene, components).deserialize(master);
  ASSERT_EQ(scene.roots.size(), 2u);
  EXPECT_EQ(scene.roots[0]->get_components()->size(), 2u);
  EXPECT_EQ(scene.roots[0]->get_children().at(0)->get_name(), "B");
  EXPECT_EQ(scene.roots[1]->get_component<engine::GraphicsComponent>(),
            scene.roots[0]->get_component<engine::GraphicsComponent>());
  // A child is heard of before its parent.
  EXPECT_EQ(observer->added, (std::vector<std::string>{"B", "A", "C"}));
}

TEST_F(SceneFileTest, ABrokenDocumentAddsNothing) {
  // A non-object document, a non-object entry after a valid one, a numeric child name, missing
  // Components, a string position and a wrong top key. Each leaves the scene empty and the
  // observer unnotified, even when an earlier object was valid.
  const char* broken[] = {
      R"([1])",
      R"({"Objs": [{"name": "A", "Components": []}, 5]})",
      R"({"Objs": [{"name": "A", "Components": [], "Children": [{"name": 1, "Components": []}]}]})",
      R"({"Objs": [{"name": "A"}]})",
      R"({"Objs": [{"name": "A", "Components": ["0"]}]})",
      R"({"Objects": []})",
  };
  for (const char* text : broken) {
    SceneDeserializer(scene, components).deserialize(json::parse(text));
    EXPECT_TRUE(scene.roots.empty()) << text;
    EXPECT_TRUE(observer->added.empty()) << text;
  }
  // Nesting is bounded.
  json deep = {{"name", "leaf"}, {"Components", nullptr}};
  // Wraps the leaf 300 times, a chain of 301 objects, which check refuses with length_error.
  for (int i = 0; i < 300; ++i) deep = {{"name", "n"}, {"Components", nullptr}, {"Children", {deep}}};
  EXPECT_THROW(SceneDeserializer::check({{"Objs", {deep}}}), std::length_error);
}

// An object placed by a chain of transforms that leads back to its own, a
// child listing its parent's transform, is refused with what holds it.
TEST_F(SceneFileTest, AnObjectPlacedByItsOwnTransformAddsNothing) {
  // Parent and child both list the one transform at position 0, so what places the child leads
  // back to its own transform.
  components.add(pack(std::make_shared<engine::TranslationComponent>()));
  const json parent = json::parse(R"({"name": "Parent", "Components": [0],
                                      "Children": [{"name": "Child", "Components": [0]}]})");
  SceneDeserializer(scene, components).deserialize({{"Objs", {parent}}});
  EXPECT_TRUE(scene.roots.empty());
  EXPECT_TRUE(observer->added.empty());
  // An object deserializer given a scene getter. Fed the parent alone, it also yields no object.
  GameObjDeserializer object([this]() -> engine::Scene& { return scene; }, components);
  object.deserialize(parent);
  EXPECT_EQ(object.result, nullptr);
  try {
    // check_placements reports the refusal by naming the child and the store position of the
    // transform.
    SceneDeserializer::check_placements({{"Objs", {parent}}}, components);
    ADD_FAILURE() << "placed";
  } catch (const std::invalid_argument& error) {
    EXPECT_EQ(std::string(error.what()),
              "Object \"Child\" cannot be placed: the transforms that place it lead back to its own (component 0)");
  }
}

}  // namespace
}  // namespace corvan::k5
