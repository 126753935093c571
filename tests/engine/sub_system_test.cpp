/*
 * Tests scene queries and how a SubSystem keeps and renews its object list. `PackObj` lists the
 * objects that hold every given component type, and `PackTuple` gives each such object a tuple of
 * its first component of each type; both walk the scene depth first with parents before children.
 * The `Recorder` subclass records the list size on each `process` call and counts
 * `on_list_changed`. That shows when a subsystem queries again: with a period, `update` re-queries
 * only once the period has passed and tells nobody; without one, only `init` and `refresh` do.
 */
#include "engine/systems/sub_system.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/engine_clock.hpp"
#include "engine/scene/game_object.hpp"
#include "engine/scene/scene.hpp"
#include "engine/systems/scene_query.hpp"

namespace corvan::engine {
namespace {

// Marker components: an object qualifies for a query only by holding them.
struct Alpha : IComponent {
  std::shared_ptr<IComponent> clone() const override { return std::make_shared<Alpha>(*this); }
};
struct Beta : IComponent {
  explicit Beta(int v = 0) : value(v) {}
  std::shared_ptr<IComponent> clone() const override { return std::make_shared<Beta>(*this); }
  int value;
};

class QueryTest : public ::testing::Test {
 protected:
  std::shared_ptr<IGameObject> add(const std::string& name, const std::shared_ptr<IGameObject>& parent, bool alpha,
                                   bool beta) {
    auto object = scene.create_obj();
    object->set_name(name);
    if (alpha) object->add_component<Alpha>();
    if (beta) object->add_component<Beta>();
    scene.add_obj(object, parent);
    return object;
  }
  template <class List>
  static std::vector<std::string> names(const List& list) {
    std::vector<std::string> out;
    for (const auto& object : list) out.push_back(object->get_name());
    return out;
  }

  // The scene is built with an empty observer.
  Scene scene{std::weak_ptr<scene_::IObjObserver>()};
};

TEST_F(QueryTest, EmptySceneGivesAnEmptyList) {
  EXPECT_TRUE(PackObj<Alpha>::query(scene).empty());
  EXPECT_TRUE(PackTuple<Alpha>::query(scene).empty());
}

TEST_F(QueryTest, ObjectsAreListedDepthFirstEachBeforeItsChildren) {
  auto a = add("a", nullptr, true, true);
  // `group` holds no components and is not listed, yet its children are still walked.
  auto group = add("group", nullptr, false, false);  // does not qualify itself
  add("a1", a, true, true);
  auto g1 = add("g1", group, true, true);
  add("g1x", g1, true, true);
  add("g2", group, true, false);
  add("g3", group, true, true);
  add("last", nullptr, true, true);

  // `g2` holds only Alpha, so it appears only in the Alpha-only list.
  EXPECT_EQ(names(PackObj<Alpha, Beta>::query(scene)),
            (std::vector<std::string>{"a", "a1", "g1", "g1x", "g3", "last"}));
  EXPECT_EQ(names(PackObj<Alpha>::query(scene)),
            (std::vector<std::string>{"a", "a1", "g1", "g1x", "g2", "g3", "last"}));
}

// Two Betas are added; the tuple keeps the first one added, and the object appears only once.
TEST_F(QueryTest, TupleHoldsTheFirstComponentOfEachTypeOncePerObject) {
  auto object = scene.create_obj();
  auto first = std::make_shared<Beta>(1);
  object->add_component(first);
  object->add_component(std::make_shared<Beta>(2));
  auto alpha = object->add_component<Alpha>();
  scene.add_obj(object, nullptr);

  const auto list = PackTuple<Beta, Alpha>::query(scene);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(std::get<0>(list[0]), first);
  EXPECT_EQ(std::get<1>(list[0]), alpha);
}

// Counts calls and keeps what `process` saw.
class Recorder : public SubSystem<PackObj<Alpha>> {
 public:
  using SubSystem::SubSystem;
  std::vector<std::size_t> processed_sizes;
  int list_changes = 0;

 protected:
  void process(List& list) override { processed_sizes.push_back(list.size()); }
  void on_list_changed(List&) override { ++list_changes; }
};

// Busy-waits on the engine clock instead of sleeping, so the same clock the subsystem reads is the
// one that moves.
void wait_for(std::chrono::milliseconds span) {
  const auto until = steady_now_ns() + std::chrono::nanoseconds(span).count();
  while (steady_now_ns() < until) {
  }
}

TEST_F(QueryTest, PeriodicSubSystemSeesAChangeOnlyAfterItsPeriod) {
  const auto period = std::chrono::milliseconds(30);
  const std::int64_t made = steady_now_ns();
  Recorder recorder([this]() -> Scene& { return scene; }, period);
  recorder.init();
  // `init` queries once and reports that change.
  EXPECT_EQ(recorder.list_changes, 1);

  add("late", nullptr, true, false);
  recorder.update();  // processes the list of init, then queries again only if the period has passed
  // `update` processes the list it already holds before any re-query, so the late object is not
  // seen yet.
  EXPECT_EQ(recorder.processed_sizes.back(), 0u);
  // Whether the period had passed by then is for the machine to say; when it
  // had not, the list stayed as it was.
  const bool within_period = steady_now_ns() - made < std::chrono::nanoseconds(period).count();
  wait_for(period);
  recorder.update();  // processes the old list, then queries again
  if (within_period) {
    EXPECT_EQ(recorder.processed_sizes.back(), 0u) << "queried within the period";
  }
  recorder.update();
  EXPECT_EQ(recorder.processed_sizes.back(), 1u);
  // The periodic re-query that found the late object did not raise the change count.
  EXPECT_EQ(recorder.list_changes, 1);  // a periodic query tells nobody
}

TEST_F(QueryTest, SubSystemWithoutPeriodKeepsItsListUntilRefresh) {
  Recorder recorder([this]() -> Scene& { return scene; }, std::nullopt);
  recorder.init();
  add("late", nullptr, true, false);
  recorder.update();
  recorder.update();
  EXPECT_EQ(recorder.processed_sizes, (std::vector<std::size_t>{0, 0}));
  recorder.refresh();
  // `refresh` re-queries and counts as a change, unlike the periodic query.
  EXPECT_EQ(recorder.list_changes, 2);
  recorder.update();
  EXPECT_EQ(recorder.processed_sizes.back(), 1u);
}

TEST_F(QueryTest, RemovedObjectStaysListedAndAliveUntilTheNextQuery) {
  auto object = add("gone", nullptr, true, false);
  std::weak_ptr<IGameObject> watch = object;
  Recorder recorder([this]() -> Scene& { return scene; }, std::nullopt);
  recorder.init();
  scene.remove_obj(object);
  object.reset();
  // The list holds shared pointers, so the removed object lives on until a new query replaces the
  // list.
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(recorder.list().size(), 1u);
  recorder.refresh();
  EXPECT_TRUE(watch.expired());
}

TEST_F(QueryTest, EmptySceneHandleThrowsAndInitKeepsTheList) {
  Recorder recorder(SceneHandle(), std::nullopt);
  // An empty handle throws `std::bad_function_call` when called, and the list stays empty after
  // each failed query.
  EXPECT_THROW(recorder.init(), std::bad_function_call);
  EXPECT_THROW(recorder.refresh(), std::bad_function_call);
  EXPECT_TRUE(recorder.list().empty());
}

}  // namespace
}  // namespace corvan::engine
