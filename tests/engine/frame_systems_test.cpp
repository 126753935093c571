/*
 * Checks the per-frame systems one at a time: input polling moves the engine clock, the shared
 * input state rolls into a new frame, the custom update system runs the components it gathered at
 * init, and the action system gathers and advances actions. Counting appends "init"/"update" lines
 * to a log vector that the test owns, so a test can compare the exact order of calls. The fixture
 * owns one Scene with no observer, and add places new objects in it. Busy-wait loops on
 * steady_now_ms make sure measurable time passes between two readings, so a clock that does not
 * move cannot pass.
 */
#include "engine/systems/frame_systems.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/actions/action_system_impl.hpp"
#include "engine/scene/engine_clock.hpp"
#include "engine/scene/game_object.hpp"
#include "engine/scene/scene.hpp"
#include "engine/systems/input_state.hpp"

namespace corvan::engine {
namespace {

// Logs each call into a vector it does not own, so the vector must outlive the component.
struct Counting : CustomComponent {
  explicit Counting(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
  // The copy keeps the same log pointer, so a clone writes into the same vector as the component
  // it came from.
  std::shared_ptr<IComponent> clone() const override { return std::make_shared<Counting>(*this); }
  void init() override { log->push_back("init " + name); }
  void update() override { log->push_back("update " + name); }
  std::vector<std::string>* log;
  std::string name;
};

class FrameSystemsTest : public ::testing::Test {
 protected:
  // With no parent the object goes to the scene's roots; otherwise it goes under parent.
  std::shared_ptr<IGameObject> add(const std::shared_ptr<IGameObject>& parent = nullptr) {
    auto object = scene.create_obj();
    scene.add_obj(object, parent);
    return object;
  }
  // The weak pointer is empty, so the scene has no observer to tell about adds and removes.
  Scene scene{std::weak_ptr<scene_::IObjObserver>()};
};

TEST_F(FrameSystemsTest, InputPollAdvancesTheClockEveryFrame) {
  // Each frame's delta is the time between the two clock readings, which
  // lie between the readings taken around the calls.
  InputPollSystem poll;
  // before and after bracket the clock reading that init takes, so its time is known within their
  // gap.
  double before = steady_now_ms();
  poll.init();
  double after = steady_now_ms();
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    // Saved before the loop overwrites before and after, because both bounds need the previous
    // frame's pair.
    const double previous_before = before;
    const double previous_after = after;
    // At least 2 ms between the readings, so a clock that stands still fails.
    while (steady_now_ms() - previous_after < 2.0) {
    }
    before = steady_now_ms();
    poll.update();
    after = steady_now_ms();
    // The delta is this frame's reading minus the last one. Each reading lies between its own pair
    // of readings, so the delta lies between before - previous_after and after - previous_before.
    // Example: a previous pair of 10 and 11 with a new pair of 13 and 14 allows a delta from 2 to
    // 4.
    EXPECT_GE(engine_clock_delta().count(), before - previous_after);
    EXPECT_LE(engine_clock_delta().count(), after - previous_before);
  }
}

TEST_F(FrameSystemsTest, InputSnapshotRollsToANewFrame) {
  auto& state = input_state();
  // input_state returns the same object on every call, so changes made here are seen by every
  // later caller.
  EXPECT_EQ(&state, &input_state());
  // Of these three entries, the update must keep only key 2, the one whose third value is false.
  state.keyboard.keys = {{1, true, true}, {2, true, false}, {3, false, true}};
  state.keyboard.key_flag = true;
  state.mouse.buttons[0].pressed = true;
  state.mouse.position = {5, 6};
  state.wheel.offset = {0, 2};
  state.wheel.wheel = true;
  state.game_pads[4].buttons = {{7, true, true}, {8, true, false}};

  // One update must copy each current value into its previous_ field and clear the per-frame
  // flags.
  state.update();

  ASSERT_EQ(state.keyboard.keys.size(), 1u);
  EXPECT_EQ(state.keyboard.keys[0].key, 2);
  EXPECT_FALSE(state.keyboard.keys[0].changed);
  EXPECT_FALSE(state.keyboard.key_flag);
  EXPECT_TRUE(state.mouse.buttons[0].previous_pressed);
  EXPECT_EQ(state.mouse.previous_position, glm::vec2(5, 6));
  EXPECT_EQ(state.wheel.previous_offset, glm::vec2(0, 2));
  EXPECT_TRUE(state.wheel.previous_wheel);
  ASSERT_EQ(state.game_pads[4].buttons.size(), 1u);
  EXPECT_EQ(state.game_pads[4].buttons[0].button, 8);
  // The state is shared by every test, so it is reset to defaults to keep this test's keys out of
  // the others.
  state = InputState{};
}

TEST_F(FrameSystemsTest, CustomUpdateRunsTheComponentsGatheredAtInit) {
  std::vector<std::string> log;
  auto group = add();
  group->add_component(std::make_shared<Counting>(&log, "group"));
  add(group)->add_component(std::make_shared<Counting>(&log, "child"));
  CustomUpdateSystem system(scene);

  // Before init the gathered list is empty, so update runs nothing.
  system.update();
  EXPECT_TRUE(log.empty());
  system.init();
  system.update();
  // Gathering follows the scene tree, so the parent is initialised and updated before its child.
  EXPECT_EQ(log, (std::vector<std::string>{"init group", "init child", "update group", "update child"}));

  // Added after start-up: not run until the list is gathered again.
  log.clear();
  // This object is in the scene, but it is missing from the list that init built.
  add()->add_component(std::make_shared<Counting>(&log, "late"));
  system.update();
  EXPECT_EQ(log, (std::vector<std::string>{"update group", "update child"}));
}

TEST_F(FrameSystemsTest, ActionSystemGathersFirstActionOfEachObjectInSceneOrder) {
  auto first = add();
  auto action = first->add_component<ActionComponent>();
  // Only the first ActionComponent on each object is gathered.
  first->add_component<ActionComponent>();  // a second one on the same object is not gathered
  auto nested = add(first)->add_component<ActionComponent>();
  auto sequence = add()->add_component<ActionSeqComponent>();
  ActionSystem system(scene);
  system.init();
  auto& impl = system.impl();
  // Scene order puts the root's action before the one on its child.
  EXPECT_EQ(impl.actions().components, (std::vector<std::shared_ptr<ActionComponent>>{action, nested}));
  EXPECT_EQ(impl.sequences().components, (std::vector<std::shared_ptr<ActionSeqComponent>>{sequence}));

  auto late = add()->add_component<ActionComponent>();
  // update does not gather again, so the action added after init is not counted.
  system.update();
  EXPECT_EQ(impl.actions().components.size(), 2u);
  // reset gathers again, so the count rises from 2 to 3 with the late action.
  system.reset();
  EXPECT_EQ(impl.actions().components.size(), 3u);
}

TEST_F(FrameSystemsTest, ActionSystemAdvancesPlayingActionsByTheMeasuredTime) {
  auto action = add()->add_component<ActionComponent>();
  // The very long duration keeps the action playing for the whole test.
  action->set_duration(1e9);
  action->play();
  ActionSystem system(scene);
  system.init();
  // Time passes before the first update, which only starts the count: the
  // action advances by no more than that update itself took.
  const double made = steady_now_ms();
  while (steady_now_ms() - made < 2.0) {
  }
  const double first_before = steady_now_ms();
  system.update();
  const double first_after = steady_now_ms();
  // The first update only sets the start of the count. The 1e-6 allows for rounding in the
  // subtraction.
  EXPECT_LE(action->get_elapsed(), first_after - first_before + 1e-6) << "the time since construction counted";
  const double before = steady_now_ms();
  while (steady_now_ms() - before < 2.0) {
  }
  system.update();
  // The second update follows a wait of at least 2 ms, so the elapsed time must be at least 2.
  EXPECT_GE(action->get_elapsed(), 2.0);
}

TEST(TimeSystemTest, EmptySceneHandleThrows) {
  // A default SceneHandle is an empty std::function, so gather throws std::bad_function_call when
  // it calls it to reach the scene.
  action::TimeSystem<ActionComponent> system{SceneHandle()};
  EXPECT_THROW(system.gather(), std::bad_function_call);
}

}  // namespace
}  // namespace corvan::engine
