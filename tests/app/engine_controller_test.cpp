// The scene host's queries and the main loop's pacing and stop, on a real
// back end without a window.
#include "app/engine_controller.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "backend/scene/render_backend.hpp"
#include "engine/components/custom_component.hpp"
#include "engine/scene/backend_slot.hpp"
#include "engine/scene/game_object.hpp"
#include "support/log_capture.hpp"

namespace corvan::k5 {
namespace {

class EngineControllerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto root = backend::create_backend();
    engine::set_backend(root);
  }
  static void TearDownTestSuite() { engine::reset_backend(); }
};

TEST_F(EngineControllerTest, FindObjectSearchesBreadthFirst) {
  EngineController engine;
  auto& host = engine.scene;
  EXPECT_EQ(host.find_object("Cube"), nullptr);  // empty scene
  auto group = host.create_object("Group");
  auto deep = host.create_object("Cube");
  host.add_object(group, nullptr);
  host.add_object(deep, group);
  auto root_cube = host.create_object("Cube");
  host.add_object(root_cube, nullptr);
  EXPECT_EQ(host.find_object("Cube"), root_cube);
  EXPECT_EQ(host.find_object("cube"), nullptr);
  EXPECT_TRUE(host.remove_object(root_cube));
  EXPECT_EQ(host.find_object("Cube"), deep);
  EXPECT_FALSE(host.remove_object(root_cube));
}

TEST_F(EngineControllerTest, AddingCallsTheChangeCallbackEveryTime) {
  EngineController engine;
  EXPECT_FALSE(engine.scene_changed);
  auto object = engine.scene.create_object("A");
  EXPECT_EQ(object->get_name(), "A");
  engine.scene.add_object(object, nullptr);
  EXPECT_TRUE(engine.scene_changed);
  engine.run_frame();  // the systems pick the change up
  EXPECT_FALSE(engine.scene_changed);
  engine.scene.add_object(object, nullptr);  // moved, told again
  EXPECT_TRUE(engine.scene_changed);
  EXPECT_EQ(engine.scene.scene.roots.size(), 1u);
}

TEST_F(EngineControllerTest, StopBeforeRunRunsNoFrame) {
  auto sink = test::install_capturing_app_logger();
  EngineController engine;
  engine.stop();
  engine.run();
  EXPECT_EQ(sink->count("Average Duration 0"), 1u);
}

// A custom component that counts frames and stops the loop after a few; the
// frame numbered `slow` takes `slow_time` of work.
class FrameCounter : public engine::CustomComponent {
 public:
  FrameCounter(EngineController& engine, int frames) : engine_(engine), frames_(frames) {}
  std::shared_ptr<engine::IComponent> clone() const override { return nullptr; }
  void init() override {}
  void update() override {
    if (++seen == slow) {
      const auto until = std::chrono::steady_clock::now() + slow_time;
      while (std::chrono::steady_clock::now() < until) {
      }
    }
    if (seen == frames_) engine_.stop();
  }
  int seen = 0;
  int slow = 0;
  std::chrono::milliseconds slow_time{0};

 private:
  EngineController& engine_;
  int frames_;
};

TEST_F(EngineControllerTest, LoopPacesFramesToFifteenMilliseconds) {
  EngineController engine;
  auto object = engine.scene.create_object("Counter");
  auto counter = std::make_shared<FrameCounter>(engine, 8);
  object->add_component(counter);
  engine.scene.add_object(object, nullptr);
  std::vector<std::chrono::nanoseconds> waits;
  engine.sleep_for = [&waits](std::chrono::nanoseconds time) {
    waits.push_back(time);
    std::this_thread::sleep_for(time);
  };
  const auto before = std::chrono::steady_clock::now();
  engine.run();
  const auto elapsed = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(counter->seen, 8);
  // Eight frames of at least 15 ms each; the average climbs towards 15.
  EXPECT_GE(elapsed, std::chrono::milliseconds(8 * 15));
  EXPECT_GE(engine.average_frame_ms(), 15.0f * (1.0f - 0.75f * 0.75f * 0.75f * 0.75f * 0.75f * 0.75f * 0.75f * 0.75f));
  // A frame waits only for what is left of its 15 ms, never longer.
  EXPECT_FALSE(waits.empty());
  for (const auto wait : waits) {
    EXPECT_GT(wait.count(), 0);
    EXPECT_LE(wait, std::chrono::milliseconds(15));
  }
}

TEST_F(EngineControllerTest, AFrameLongerThanFifteenMillisecondsIsFollowedWithoutAWait) {
  EngineController engine;
  auto object = engine.scene.create_object("Counter");
  auto counter = std::make_shared<FrameCounter>(engine, 5);
  counter->slow = 3;
  counter->slow_time = std::chrono::milliseconds(40);
  object->add_component(counter);
  engine.scene.add_object(object, nullptr);
  std::vector<int> waited_after;  // the frames after which the loop waited
  engine.sleep_for = [&](std::chrono::nanoseconds time) {
    waited_after.push_back(counter->seen);
    std::this_thread::sleep_for(time);
  };
  engine.run();
  EXPECT_EQ(counter->seen, 5);
  EXPECT_EQ(std::count(waited_after.begin(), waited_after.end(), 3), 0) << "the 40 ms frame waited";
  // The short frames wait for the rest of their 15 ms.
  EXPECT_GT(std::count_if(waited_after.begin(), waited_after.end(), [](int frame) { return frame != 3; }), 0);
  // The 40 ms frame counts in full into the running average: 40 / 4 at least.
  EXPECT_GE(engine.average_frame_ms(), 10.0f * 0.75f * 0.75f);
}

// Throws on every frame after counting it: "first cause" on the first three
// frames, "second cause" after; stops the loop after `frames`.
class FailingFrames : public engine::CustomComponent {
 public:
  FailingFrames(EngineController& engine, int frames) : engine_(engine), frames_(frames) {}
  std::shared_ptr<engine::IComponent> clone() const override { return nullptr; }
  void init() override {}
  void update() override {
    if (++seen == frames_) engine_.stop();
    throw std::runtime_error(seen <= 3 ? "first cause" : "second cause");
  }
  int seen = 0;

 private:
  EngineController& engine_;
  int frames_;
};

TEST_F(EngineControllerTest, AFrameThatThrowsIsReportedOncePerCauseAndTheLoopGoesOn) {
  auto sink = test::install_capturing_app_logger();
  EngineController engine;
  std::vector<std::string> reported;
  engine.on_frame_failure = [&](const std::string& message) { reported.push_back(message); };
  auto object = engine.scene.create_object("Failing");
  auto failing = std::make_shared<FailingFrames>(engine, 6);
  object->add_component(failing);
  engine.scene.add_object(object, nullptr);
  engine.run();
  EXPECT_EQ(failing->seen, 6) << "every frame ran";
  EXPECT_EQ(reported, (std::vector<std::string>{"first cause", "second cause"}));
  EXPECT_EQ(sink->count("Frame Failed: first cause", spdlog::level::err), 1u);
  EXPECT_EQ(sink->count("Frame Failed: second cause", spdlog::level::err), 1u);
  EXPECT_EQ(sink->count_containing("Average Duration"), 1u) << "the loop ended as it does when stopped";
}

}  // namespace
}  // namespace corvan::k5
