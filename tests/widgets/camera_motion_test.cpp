// Camera slides, slow-motion steps, the keyboard fly controller and remote
// commands, against hand-computed values.

#include "widgets/camera_move/camera_motion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <glm/gtc/constants.hpp>
#include <limits>
#include <map>

#include "widgets/camera_move/remote_commands.hpp"
#include "widgets/screen_display/transform_controller.hpp"

namespace corvan::k5 {
namespace {

// Tolerance is absolute and applied per axis. A failure names the axis as 0, 1 or 2.
void expect_near(const glm::vec3& actual, const glm::vec3& expected, const char* what, float tolerance = 1e-6f) {
  for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(actual[axis], expected[axis], tolerance) << what << " axis " << axis;
}

// start has zero rotation, so a fraction f of the way gives f * end.rotate for rotation. Translate
// and scale become plain mixes of the two poses.
const CameraPose start{{0, 0, 0}, {0, 0, 0}, {1, 1, 1}};
const CameraPose end{{10, -4, 2}, {0.5f, 1.0f, -2.0f}, {3, 1, 1}};

// start_time is 1'000'000'000 and finished is false. Elapsed times are added as microseconds *
// 1000, so slide times are in nanoseconds.
CameraSlide slide_with(const char* style, std::int64_t duration_us = 750000) {
  const SlideStyle styles = make_slide_styles();
  return {styles.at(style)(), start, end, duration_us, 1'000'000'000, false};
}

// Styles come back sorted by name. default_slide_style counts positions in that order, so landing
// on "Smooth" makes it 1.
TEST(CameraSlide, StylesAreListedInNameOrder) {
  const SlideStyle styles = make_slide_styles();
  std::vector<std::string> names;
  for (const auto& [name, factory] : styles) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Linear", "Smooth", "Step"}));
  EXPECT_EQ(std::next(styles.begin(), default_slide_style)->first, "Smooth");
}

// Fraction of the way covered at a time into the default 750 ms slide.
TEST(CameraSlide, PosesAlongTheWay) {
  struct Case {
    const char* style;
    std::int64_t elapsed_us;
    float fraction;
  };
  // For example, Linear at 600000 of 750000 µs gives 0.8, so translate is 0.8 * (10, -4, 2) = (8,
  // -3.2, 1.6) and scale is (2.6, 1, 1).
  const Case cases[] = {
      {"Linear", 0, 0.0f},
      {"Linear", 375000, 0.5f},
      {"Linear", 600000, 0.8f},
      {"Linear", 750000, 1.0f},      // t = 1 is still on the way, not finished
      {"Smooth", 375000, 0.70733f},  // sin(0.5 * 22 / 14)
      {"Smooth", 750000, 0.9999998f},
      {"Step", 374999, 0.0f},
      {"Step", 375000, 0.0f},  // exactly halfway is still the start
      {"Step", 375001, 1.0f},
  };
  for (const Case& c : cases) {
    CameraSlide slide = slide_with(c.style);
    const CameraPose pose = slide_pose(slide, slide.start_time + c.elapsed_us * 1000);
    // Even at exactly the duration the slide is not yet finished.
    EXPECT_FALSE(slide.finished) << c.style << " " << c.elapsed_us;
    const std::string what = std::string(c.style) + " at " + std::to_string(c.elapsed_us);
    expect_near(pose.translate, c.fraction * end.translate + (1 - c.fraction) * start.translate, what.c_str(), 2e-5f);
    expect_near(pose.rotate, c.fraction * end.rotate, what.c_str(), 2e-5f);
    expect_near(pose.scale, c.fraction * end.scale + (1 - c.fraction) * start.scale, what.c_str(), 2e-5f);
  }
}

TEST(CameraSlide, PastItsDurationTheSlideWritesTheExactEndAndFinishes) {
  for (const char* style : {"Linear", "Smooth", "Step"}) {
    // A 150 ms slide asked one microsecond past its end must return the end pose exactly, with no
    // tolerance, for every style.
    CameraSlide slide = slide_with(style, 150000);
    const CameraPose pose = slide_pose(slide, slide.start_time + 150001 * 1000);
    EXPECT_TRUE(slide.finished) << style;
    EXPECT_EQ(pose, end) << style;
  }
  // With zero duration, the very start time already yields the end pose and sets finished.
  CameraSlide empty = slide_with("Linear", 0);
  EXPECT_EQ(slide_pose(empty, empty.start_time), end) << "a slide without duration ends at once";
  EXPECT_TRUE(empty.finished);
}

// One 15 ms frame at the default speed 0.1: step 0.0015, half step 0.00075.
TEST(SlowMotion, StepsOfAnUnrotatedCamera) {
  struct Case {
    int direction;
    glm::vec3 translate;
    glm::vec3 rotate;
  };
  // The step is speed * frame_ms / 1000, so 0.1 * 15 / 1000 = 0.0015. The unrotated camera's right
  // is -x and its left is +x. Diagonals move half a step on each axis. A turn is s / 20 = 0.000075
  // about y, negative for clockwise.
  const float s = 0.0015f, h = 0.00075f;
  const Case cases[] = {
      {slow_front, {0, 0, s}, {}},
      {slow_back, {0, 0, -s}, {}},
      {slow_right, {-h, 0, 0}, {}},
      {slow_left, {h, 0, 0}, {}},
      {slow_up, {0, h, 0}, {}},
      {slow_down, {0, -h, 0}, {}},
      {slow_left_front, {h, 0, h}, {}},
      {slow_left_back, {h, 0, -h}, {}},
      {slow_right_front, {-h, 0, h}, {}},
      {slow_right_back, {-h, 0, -h}, {}},
      {slow_clockwise, {}, {0, -s / 20, 0}},
      {slow_anticlockwise, {}, {0, s / 20, 0}},
      {slow_stop, {}, {}},
      {99, {}, {}},
      {-1, {}, {}},
  };
  for (const Case& c : cases) {
    // Each case starts from a zero pose, so no step carries over into the next case.
    glm::vec3 translate{0}, rotate{0};
    slow_move_step(translate, rotate, c.direction, default_slow_speed, 15.0);
    const std::string what = "direction " + std::to_string(c.direction);
    expect_near(translate, c.translate, what.c_str(), 1e-9f);
    expect_near(rotate, c.rotate, what.c_str(), 1e-9f);
  }
}

// A step that would carry the camera beyond float leaves it where it is, so
// no pose that cannot be saved is ever reached.
TEST(SlowMotion, StepsBeyondFloatAreNotTaken) {
  constexpr float big = std::numeric_limits<float>::max();
  struct Case {
    const char* what;
    int direction;
    float speed;
    double frame_ms;
    glm::vec3 translate;
    glm::vec3 rotate;
  };
  // With FLT_MAX speed, 2000 ms gives a step of 2 * FLT_MAX, which is infinite. For 1000 ms the
  // step is FLT_MAX itself, which overflows only when added to a coordinate already at ±FLT_MAX.
  const Case cases[] = {
      {"step beyond float", slow_front, big, 2000.0, {0, 0, 0}, {0, 0, 0}},
      {"infinite speed", slow_up, std::numeric_limits<float>::infinity(), 15.0, {0, 0, 0}, {0, 0, 0}},
      {"translate overflows", slow_front, big, 1000.0, {0, 0, big}, {0, 0, 0}},
      {"translate overflows below", slow_down, big, 1000.0, {0, -big, 0}, {0, 0, 0}},
      {"rotation overflows", slow_clockwise, big, 1000.0, {0, 0, 0}, {0, -big, 0}},
  };
  for (const Case& c : cases) {
    glm::vec3 translate = c.translate, rotate = c.rotate;
    slow_move_step(translate, rotate, c.direction, c.speed, c.frame_ms);
    EXPECT_EQ(translate, c.translate) << c.what;
    EXPECT_EQ(rotate, c.rotate) << c.what;
  }
  // A large step that stays within float is taken.
  glm::vec3 translate{0}, rotate{0};
  // From zero, a step of exactly FLT_MAX lands on FLT_MAX and is taken.
  slow_move_step(translate, rotate, slow_front, big, 1000.0);
  EXPECT_EQ(translate, glm::vec3(0, 0, big));
}

TEST(SlowMotion, StepsFollowTheCameraRotation) {
  const float pi = glm::pi<float>();
  // Turned a quarter to the left about y: forward is +x, right is +z... as F x U.
  glm::vec3 translate{0}, rotate{0, pi / 2, 0};
  // At speed 1 for 1000 ms a full step is 1 and a half step 0.5.
  slow_move_step(translate, rotate, slow_front, 1.0f, 1000.0);
  expect_near(translate, {1, 0, 0}, "yawed front");
  translate = glm::vec3(0);
  slow_move_step(translate, rotate, slow_right, 1.0f, 1000.0);
  expect_near(translate, {0, 0, 0.5f}, "yawed right");

  // Pitched to look straight up: forward is the up reference, sideways is zero.
  rotate = {-pi / 2, 0, 0};
  translate = glm::vec3(0);
  slow_move_step(translate, rotate, slow_left, 1.0f, 1000.0);
  expect_near(translate, {0, 0, 0}, "no side when looking up");
  // translate is not reset, so this builds on the zero result of the left step.
  slow_move_step(translate, rotate, slow_left_front, 1.0f, 1000.0);
  expect_near(translate, {0, 0.5f, 0}, "diagonal moves only along forward");

  // Up is the parent's y axis whatever the camera's roll.
  rotate = {0.3f, 0.2f, 1.1f};
  translate = glm::vec3(0);
  slow_move_step(translate, rotate, slow_up, 1.0f, 1000.0);
  expect_near(translate, {0, 0.5f, 0}, "rolled up");
  EXPECT_EQ(rotate, glm::vec3(0.3f, 0.2f, 1.1f)) << "moves never turn the camera";

  // Speed 0 stays; a negative speed goes the other way.
  translate = glm::vec3(0);
  slow_move_step(translate, rotate, slow_front, 0.0f, 15.0);
  EXPECT_EQ(translate, glm::vec3(0));
  rotate = glm::vec3(0);
  // A speed of -1 for 500 ms gives a step of -0.5 along forward, which is +z at zero rotation.
  slow_move_step(translate, rotate, slow_front, -1.0f, 500.0);
  expect_near(translate, {0, 0, -0.5f}, "backwards");
}

TEST(TransformController, FliesAlongItsOwnVectors) {
  TransformController controller;
  glm::vec3 translate{0}, rotate{0};
  controller.move_forward(translate);
  // Without a time source every move is zero.
  EXPECT_EQ(translate, glm::vec3(0)) << "no time source, no movement";

  // With the source returning 0.5, each move is 1.5 units and each turn 0.25 radians.
  controller.set_time_source([] { return std::chrono::duration<float>(0.5f); });
  controller.move_forward(translate);
  expect_near(translate, {0, 0, 1.5f}, "W");
  controller.move_back(translate);
  expect_near(translate, {0, 0, 0}, "S undoes W");
  controller.move_side(translate);
  expect_near(translate, {1.5f, 0, 0}, "A");
  // Moving against the side undoes the A step, so the Q check starts from zero.
  controller.move_against_side(translate);
  controller.move_up(translate);
  expect_near(translate, {0, 1.5f, 0}, "Q");
  controller.move_down(translate);
  expect_near(translate, {0, 0, 0}, "E");

  controller.increase_yaw(rotate);
  EXPECT_FLOAT_EQ(rotate.y, 0.25f);
  // Forward is (sin yaw, 0, cos yaw).
  expect_near(controller.forward(), {std::sin(0.25f), 0, std::cos(0.25f)}, "forward turned with the yaw");
  controller.decrease_yaw(rotate);
  controller.increase_pitch(rotate);
  EXPECT_FLOAT_EQ(rotate.x, 0.25f);
  // A positive pitch tilts forward toward -y, giving (0, -sin pitch, cos pitch).
  expect_near(controller.forward(), {0, -std::sin(0.25f), std::cos(0.25f)}, "forward turned with the pitch");
  controller.decrease_pitch(rotate);
  expect_near(rotate, {0, 0, 0}, "turned back");
  expect_near(controller.up(), {0, 1, 0}, "up never changes");
}

// ---------------------------------------------------------------- remote commands

class RecordingTarget : public IRemoteTarget {
 public:
  explicit RecordingTarget(std::size_t positions) : positions_(positions) {}
  void press_arrow(bool right) override { events.push_back(right ? "right" : "left"); }
  std::size_t position_count() const override { return positions_; }
  void slide_to_position(std::size_t index) override { events.push_back("slide " + std::to_string(index)); }
  void set_direction(int direction) override { events.push_back("direction " + std::to_string(direction)); }

  std::vector<std::string> events;

 private:
  std::size_t positions_;
};

TEST(RemoteCommands, EachCommandDoesWhatItSays) {
  struct Case {
    std::int32_t index;
    const char* command;
    std::vector<std::string> events;
  };
  // With 3 positions: index 0 presses left, index 1 presses right, and indices 2 to 4 slide to
  // index - 2. Index 5, any negative index and both int32 extremes do nothing. "jump_" must match
  // case-sensitively at the start, and text after it is ignored. A slow label must match exactly,
  // and the index is ignored, as Next and Prev at index 7 show.
  const Case cases[] = {
      {0, "jump_", {"left"}},
      {1, "jump_", {"right"}},
      {2, "jump_", {"slide 0"}},
      {3, "jump_anything", {"slide 1"}},
      {4, "jump_", {"slide 2"}},
      {5, "jump_", {}},  // 2 + number of positions
      {-1, "jump_", {}},
      {INT32_MIN, "jump_", {}},
      {INT32_MAX, "jump_", {}},
      {2, "jump", {}},
      {2, "Jump_", {}},
      {2, "JUMP_x", {}},
      {7, "slow_Next", {"right"}},
      {7, "slow_Prev", {"left"}},
      {0, "slow_Stop", {"direction 12"}},
      {0, "slow_Front", {"direction 0"}},
      {0, "slow_Anti-clock wise", {"direction 11"}},
      {0, "slow_R Back", {"direction 9"}},
      {0, "slow_front", {}},
      {0, "slow_Front ", {}},
      {0, "slow_", {}},
      {0, "slow", {}},
      {0, "", {}},
      {2, "stop_jump_", {}},
  };
  for (const Case& c : cases) {
    // A new target per case keeps events from piling up across cases.
    RecordingTarget target(3);
    execute_remote_command({c.index, c.command}, target);
    EXPECT_EQ(target.events, c.events) << c.command << " " << c.index;
  }
}

TEST(RemoteCommands, LabelListsForThePhone) {
  std::vector<CameraPosition> positions(2);
  positions[0].name = "Stage";
  positions[1].name = "";
  // The labels are Prev, Next, then each position's name in order, with empty names kept. This
  // matches jump indices 0, 1 and 2 + i.
  EXPECT_EQ(camera_labels(positions), (std::list<std::string>{"Prev", "Next", "Stage", ""}));
  // The phone offers every slow motion once, and each of its buttons sets
  // the motion its label names.
  const std::map<std::string, int> motions{{"Stop", slow_stop},
                                           {"Front", slow_front},
                                           {"Back", slow_back},
                                           {"Left", slow_left},
                                           {"Right", slow_right},
                                           {"Up", slow_up},
                                           {"Down", slow_down},
                                           {"L Front", slow_left_front},
                                           {"R Front", slow_right_front},
                                           {"L Back", slow_left_back},
                                           {"R Back", slow_right_back},
                                           {"Clockwise", slow_clockwise},
                                           {"Anti-clock wise", slow_anticlockwise}};
  const std::list<std::string> labels = slow_motion_remote_labels();
  EXPECT_EQ(labels.size(), motions.size());
  for (const auto& [label, motion] : motions) {
    EXPECT_EQ(std::count(labels.begin(), labels.end(), label), 1) << label;
    RecordingTarget target(0);
    // Each label, sent with the "slow_" prefix, must produce exactly one set_direction with its
    // motion.
    execute_remote_command({0, "slow_" + label}, target);
    EXPECT_EQ(target.events, (std::vector<std::string>{"direction " + std::to_string(motion)})) << label;
  }
}

}  // namespace
}  // namespace corvan::k5
