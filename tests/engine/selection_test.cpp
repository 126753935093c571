/*
 * Tests the selection filter on a rendered scene: a click starts a pick that the filter answers
 * through its select listener, a selected object is drawn with a green outline, and a gizmo drawn
 * into its own texture moves, scales or rotates the selected object when dragged. The fixture
 * feeds the filter's input callbacks from three fields the test sets (`pointer`, `held`,
 * `pressed`) and records every listener call in `heard`. Each test therefore sets the pointer,
 * runs frames and then checks what was heard or drawn. The gizmo fixture first selects the left
 * cube, then finds the axis positions by scanning the gizmo's colour texture. Two free tests check
 * the pixel classifier and the RGBA/BGRA reader on their own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <numbers>
#include <optional>

#include "engine/scene/logger.hpp"
#include "engine/selection/selection_filter.hpp"
#include "engine/selection/selection_filter_impl.hpp"
#include "foundation/image_files.hpp"
#include "scene_render_fixture.hpp"
#include "support/log_capture.hpp"

namespace corvan::engine {
namespace {

using namespace testing::colours;
using testing::is_colour;
using testing::Rgba;

// A selection filter on the pipe, driven by a pointer the test moves.
class SelectionTest : public testing::SceneRenderTest {
 protected:
  void SetUp() override {
    SceneRenderTest::SetUp();
    // The filter is built and moved into the pipe before the drawables are added and before
    // `init()`; the raw pointer stays usable because the pipe now owns the object.
    auto owned = std::make_unique<SelectionFilter>(*render_system);
    filter = owned.get();
    pipe->add_filter(std::move(owned));
    SelectionCallbacks callbacks;
    callbacks.select_point = [this] { return pointer; };
    callbacks.select_enabled = [this] { return held; };
    // A press is reported once: the pending flag is returned and cleared, so one `click()` gives
    // exactly one rising edge however many frames run.
    callbacks.select_pressed = [this] {
      const bool rising = pressed;
      pressed = false;
      return rising;
    };
    filter->set_input_callbacks(callbacks);
    // Every answer is appended, including nullptr for empty space, so `heard.size()` counts
    // answers rather than hits.
    filter->set_select_listener([this](const std::shared_ptr<IGameObject>& object) { heard.push_back(object); });
    left = add_drawable("left", kLeft, {kRed}, {cube()});
    right = add_drawable("right", kRight, {kBlue}, {cube()});
    render_system->init();
  }
  void TearDown() override {
    // The fixture's references to the objects are dropped before the base teardown runs.
    heard.clear();
    left.reset();
    right.reset();
    SceneRenderTest::TearDown();
  }

  // Saves the screen as a PNG when CORVAN_ENGINE_SHOTS names a folder.
  void shoot(const std::string& name) {
    const char* folder = std::getenv("CORVAN_ENGINE_SHOTS");
    if (!folder) return;
    const auto image = read_screen();
    if (!image) return;
    // Shown opaque, as a window shows the picture.
    for (std::size_t i = 3; i < image->data.size(); i += 4) image->data[i] = 255;
    utils::write_png(std::string(folder) + "/" + name + ".png", *image);
  }

  void click(std::array<std::uint32_t, 2> at) {
    // Nothing happens here; the press is only consumed by the filter during a later frame.
    pointer = at;
    pressed = true;
  }
  // Frames until the listener heard something (at most `limit`).
  bool frames_until_heard(std::size_t count, int limit = 20) {
    // `count` is the total number of answers, not new ones, so a second click waits for 2. The
    // result is false if `limit` frames pass without that many answers.
    for (int i = 0; i < limit && heard.size() < count; ++i) {
      render_system->update();
      read_screen();
    }
    return heard.size() >= count;
  }

  // Both cubes stand 6 units along z with mirrored x, so a click on one cannot land on the other.
  static constexpr glm::vec3 kLeft{1.5f, 0.0f, 6.0f};
  static constexpr glm::vec3 kRight{-1.5f, 0.0f, 6.0f};

  SelectionFilter* filter = nullptr;
  std::array<std::uint32_t, 2> pointer{0, 0};
  bool held = false;
  bool pressed = false;
  std::vector<std::shared_ptr<IGameObject>> heard;
  std::shared_ptr<IGameObject> left, right;
};

TEST_F(SelectionTest, ClickingAnObjectSelectsTheObjectDrawnThere) {
  test::LogCapture capture(logger());
  frames(2);
  // The filter logs once that it has set its callback on the fixture's camera; the capture starts
  // before the first frames so that message is seen.
  EXPECT_EQ(capture.count("Select Object Callback Set for Camera " + std::to_string(camera->get_id())), 1u);

  click(pixel_of(kRight));
  // A pick takes more than one frame to answer, so the test polls instead of running a fixed
  // number of frames.
  ASSERT_TRUE(frames_until_heard(1)) << "no answer to the pick";
  EXPECT_EQ(heard[0], right);
  // Besides the listener, the renderer's own weak selection must point at the same object.
  EXPECT_EQ(filter->impl().renderer->selection.lock(), right);

  click(pixel_of(kLeft));
  ASSERT_TRUE(frames_until_heard(2));
  EXPECT_EQ(heard[1], left);
}

TEST_F(SelectionTest, PickAnswerFollowsTheDrawnObjectWhenAnEarlierOneTurnsInvisible) {
  frames(2);
  click(pixel_of(kRight));
  // Between the request and the answer the first listed object disappears,
  // so list positions and draw positions no longer agree.
  render_system->update();
  left->get_component<GraphicsComponent>()->visible = false;
  ASSERT_TRUE(frames_until_heard(1));
  // The answer must name the object drawn at the pixel, not the one at its old list index.
  EXPECT_EQ(heard[0], right);
}

// Empty entries of an earlier object's mesh list draw nothing and take no
// place in the pick image: the click still answers the object drawn there.
TEST_F(SelectionTest, EmptyMeshEntriesOfAnEarlierObjectDoNotShiftThePick) {
  struct Case {
    const char* name;
    std::shared_ptr<backend::MeshWrapper> entry;
  };
  const Case cases[] = {
      {"no wrapper", nullptr},
      {"a wrapper without mesh", std::make_shared<backend::MeshWrapper>()},
  };
  // This is a reference to the left cube's own list; each case pushes one entry and pops it at the
  // end, so the next case starts from the original list.
  auto& meshes = *left->get_component<MeshComponent>()->meshes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    meshes.push_back(c.entry);
    // Cleared per case so that indices 0 and 1 refer to this case's two clicks.
    heard.clear();
    frames(2);
    click(pixel_of(kRight));
    ASSERT_TRUE(frames_until_heard(1));
    ASSERT_NE(heard[0], nullptr);
    EXPECT_EQ(heard[0]->get_name(), "right");
    click(pixel_of(kLeft));
    ASSERT_TRUE(frames_until_heard(2));
    ASSERT_NE(heard[1], nullptr);
    EXPECT_EQ(heard[1]->get_name(), "left");
    meshes.pop_back();
  }
}

TEST_F(SelectionTest, ClickingEmptySpaceClearsTheSelection) {
  // The selection is made directly; the capture starts afterwards, so the one "Unselect Object "
  // counted comes from the click.
  filter->select_object(left);
  test::LogCapture capture(logger());
  // The test expects no object at (2, 2), so the answer is nullptr and the renderer's selection
  // becomes empty.
  click({2, 2});
  ASSERT_TRUE(frames_until_heard(1));
  EXPECT_EQ(heard[0], nullptr);
  EXPECT_TRUE(filter->impl().renderer->selection.expired());
  EXPECT_EQ(capture.count("Unselect Object "), 1u);
}

TEST_F(SelectionTest, SelectedObjectIsOutlinedInTranslucentGreen) {
  // -0.5 × 1.03 = -0.515 lies between -0.5 and the -0.525 reached by a 5 % growth, so this pixel
  // is outline only. `inside` lies on the cube's front face at z - 0.5.
  const auto below_edge = pixel_of({kRight.x, -0.5f * 1.03f, kRight.z - 0.5f});
  const auto inside = pixel_of({kRight.x - 0.25f, -0.25f, kRight.z - 0.5f});
  ASSERT_TRUE(
      frames_until([&](const utils::Image<>& image) { return is_colour(pixel(image, inside), false, false, true); }));
  // Before any selection, the pixel below the edge shows no channel at all.
  EXPECT_TRUE(is_colour(pixel(*read_screen(), below_edge), false, false, false));

  filter->select_object(right);
  ASSERT_TRUE(frames_until([&](const utils::Image<>& image) {
    const Rgba rim = pixel(image, below_edge);
    // Both faces of the enlarged cube blend their 30 % green over the background.
    return rim[1] > 40 && rim[1] < 160 && rim[0] < 20 && rim[2] < 20;
  })) << "no outline below the cube";
  // Writes only when the environment variable names a folder; otherwise this is a no-op.
  shoot("outline_and_gizmo");
  const Rgba tinted = pixel(*read_screen(), inside);
  EXPECT_GT(tinted[2], 100);  // still blue underneath
  EXPECT_GT(tinted[1], 40);   // with the outline's green over it

  // A selection that is destroyed elsewhere draws nothing from then on.
  filter->select_object(nullptr);
  EXPECT_TRUE(frames_until(
      [&](const utils::Image<>& image) { return is_colour(pixel(image, below_edge), false, false, false); }));
}

// `record_outline` is called without rendering: one green material at 30 % alpha, then one SRT,
// then one mesh command per mesh, giving 4 commands for two meshes.
TEST_F(SelectionTest, OutlineCommandsGrowTheMeshesByFivePercent) {
  auto object = add_drawable("two meshes", {1, 2, 3}, {kRed}, {cube(), cube()});
  object->get_component<TranslationComponent>()->scale = {2, 2, 2};
  backend::CmdData commands;
  SelectionRenderer::record_outline(commands, *object);
  ASSERT_EQ(commands.commands.size(), 4u);
  const auto& colour = std::get<backend::draw_cmds::Material>(commands.commands[0]);
  EXPECT_EQ(colour.color, glm::vec4(0.0f, 1.0f, 0.0f, 0.3f));
  const auto& srt = std::get<backend::SRT>(commands.commands[1]);
  // Scale 2 × 1.05 = 2.1, while the position keeps y = 2.
  EXPECT_NEAR(srt.scale.x, 2.1f, 1e-5f);
  EXPECT_NEAR(srt.position.y, 2.0f, 1e-5f);
  EXPECT_TRUE(std::holds_alternative<backend::draw_cmds::Mesh>(commands.commands[2]));
  EXPECT_TRUE(std::holds_alternative<backend::draw_cmds::Mesh>(commands.commands[3]));

  backend::CmdData flat;
  // With a zero scale on x, only the colour command is recorded and neither the placement nor the
  // meshes.
  object->get_component<TranslationComponent>()->scale = {0, 1, 1};
  SelectionRenderer::record_outline(flat, *object);
  EXPECT_EQ(flat.commands.size(), 1u);  // the colour, nothing placed
}

// Pointer positions on the gizmo, found in its own image.
class GizmoTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    target = left->get_component<TranslationComponent>();
    // Selecting the left cube makes the gizmo draw around it; `target` is the component the drags
    // change.
    filter->select_object(left);
  }

  void TearDown() override {
    target.reset();
    SelectionTest::TearDown();
  }

  AxisGizmo& gizmo() { return filter->impl().renderer->gizmo; }

  // A view pixel whose gizmo pixel shows `axis` alone, away from the others.
  std::optional<std::array<std::uint32_t, 2>> find_axis(GizmoAxis axis) {
    const auto image = read_texture(gizmo().colour_output());
    if (!image) return std::nullopt;
    const std::uint32_t size = AxisGizmo::kImageSize;
    std::optional<std::array<std::uint32_t, 2>> best;
    int best_margin = -1;
    // Even texture pixels map exactly onto view pixels (the view is half the size).
    for (std::uint32_t y = 4; y + 4 < size; y += 2) {
      for (std::uint32_t x = 4; x + 4 < size; x += 2) {
        if (classify_axis_pixel(read_pixel_rgba(*image, x, y)) != axis) continue;
        int margin = 0;
        while (margin < 6) {
          const std::uint32_t r = static_cast<std::uint32_t>(margin + 1);
          // Stops before any neighbour at distance r would fall outside the image.
          if (x < r || y < r || x + r >= size || y + r >= size) break;
          bool all = true;
          for (auto [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
            all = all && classify_axis_pixel(read_pixel_rgba(*image, x + dx * r, y + dy * r)) == axis;
          }
          if (!all) break;
          ++margin;
        }
        if (margin > best_margin) {
          best_margin = margin;
          best = std::array<std::uint32_t, 2>{x / 2, y / 2};
        }
      }
    }
    return best;
  }

  // Presses on the axis, moves the pointer right by `delta` and lets go.
  void drag(GizmoAxis axis, std::int32_t delta) {
    frames(3);
    const auto start = find_axis(axis);
    ASSERT_TRUE(start) << "axis not drawn";
    pointer = *start;
    held = true;
    frames(1);
    ASSERT_TRUE(gizmo().dragging());
    ASSERT_EQ(gizmo().latched_axis(), axis);
    // The arithmetic is signed so a negative `delta` moves left; the start must stay at least
    // `-delta` from the left edge.
    pointer = {static_cast<std::uint32_t>(static_cast<std::int32_t>((*start)[0]) + delta), (*start)[1]};
    frames(1);
    held = false;
    frames(1);
    EXPECT_FALSE(gizmo().dragging());
  }

  std::shared_ptr<TranslationComponent> target;
};

TEST_F(GizmoTest, TranslateDragMovesAlongTheHeldAxis) {
  struct Case {
    GizmoAxis axis;
    int component;
  };
  for (const Case& c : {Case{GizmoAxis::x, 0}, Case{GizmoAxis::y, 1}, Case{GizmoAxis::z, 2}}) {
    SCOPED_TRACE(static_cast<int>(c.axis));
    const glm::vec3 before = target->translate;
    // 25 pixels move the object 2.5 units along the held axis, which is 0.1 per pixel.
    drag(c.axis, 25);
    glm::vec3 expected = before;
    expected[c.component] += 2.5f;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(target->translate[i], expected[i], 1e-4f) << i;
    // Each case resets the position so the next drag starts from the same place.
    target->translate = glm::vec3(kLeft);
  }
}

TEST_F(GizmoTest, ScaleDragGrowsTheLocalScaleOfTheHeldAxis) {
  filter->set_gizmo_mode(kGizmoScale);
  // The scale mode reads back as 1.
  EXPECT_EQ(filter->gizmo_mode(), 1u);
  for (const auto& [axis, component] :
       {std::pair{GizmoAxis::x, 0}, std::pair{GizmoAxis::y, 1}, std::pair{GizmoAxis::z, 2}}) {
    SCOPED_TRACE(component);
    // 10 pixels double the held axis's scale from 1 to 2 and leave the other two at 1.
    drag(axis, 10);
    glm::vec3 expected(1.0f);
    expected[component] = 2.0f;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(target->scale[i], expected[i], 1e-4f) << i;
    // Reset so each axis starts again from unit scale.
    target->scale = glm::vec3(1.0f);
  }
}

TEST_F(GizmoTest, RotateDragTurnsADegreePerPixel) {
  filter->set_gizmo_mode(kGizmoRotate);
  for (const auto& [axis, component] :
       {std::pair{GizmoAxis::x, 0}, std::pair{GizmoAxis::y, 1}, std::pair{GizmoAxis::z, 2}}) {
    SCOPED_TRACE(component);
    // -20 pixels give -20 degrees on the held axis, converted to radians at 0.017453292 per
    // degree. The whole world matrix is compared rather than the stored angles.
    drag(axis, -20);
    glm::vec3 angles(0.0f);
    angles[component] = -20.0f * 0.017453292f;
    const glm::mat4 expected = compose_transform(kLeft, angles, glm::vec3(1.0f));
    const glm::mat4 actual = target->get_world_matrix();
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) EXPECT_NEAR(actual[col][row], expected[col][row], 1e-4f);
    target->rotate = glm::vec3(0.0f);
  }
}

TEST_F(GizmoTest, PointerOnARimKeepsItsAxisAndAnEmptyViewPicksNothing) {
  frames(3);
  const auto on_x = find_axis(GizmoAxis::x);
  ASSERT_TRUE(on_x);
  pointer = *on_x;
  frames(2);  // the X rim is now drawn around the X axis
  const auto image = read_texture(gizmo().colour_output());
  // Any pixel of the rim colour reads as X.
  bool saw_rim = false;
  for (std::uint32_t y = 0; y < AxisGizmo::kImageSize && !saw_rim; ++y)
    for (std::uint32_t x = 0; x < AxisGizmo::kImageSize && !saw_rim; ++x) {
      const Rgba p = read_pixel_rgba(*image, x, y);
      // A rim pixel is taken as green above 240 with red between 100 and 200; the first one found
      // must classify as X.
      if (p[1] > 240 && p[0] > 100 && p[0] < 200) {
        saw_rim = true;
        EXPECT_EQ(classify_axis_pixel(p), GizmoAxis::x);
      }
    }
  EXPECT_TRUE(saw_rim);
  // The test expects (0, 0) to pick no axis while (kSize, kSize) picks X, after the pointer has
  // rested on X.
  EXPECT_EQ(gizmo().pick_axis({0, 0}), GizmoAxis::none);
  EXPECT_EQ(gizmo().pick_axis({kSize, kSize}), GizmoAxis::x);
}

TEST(GizmoPixelTest, ClassifiesByChannelsAboveTwoForty) {
  struct Case {
    Rgba pixel;
    GizmoAxis axis;
  };
  // Per these cases: full green reads as X, blue as Z, red or white as Y. Alpha of 240 or below
  // reads as none, and the pale rim colours keep their axis.
  const std::vector<Case> cases = {
      {{255, 255, 255, 255}, GizmoAxis::y}, {{0, 255, 0, 255}, GizmoAxis::x},     {{255, 0, 0, 255}, GizmoAxis::y},
      {{0, 0, 255, 255}, GizmoAxis::z},     {{0, 255, 0, 240}, GizmoAxis::none},  {{0, 0, 0, 0}, GizmoAxis::none},
      {{153, 255, 153, 255}, GizmoAxis::x}, {{153, 153, 255, 255}, GizmoAxis::z},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_axis_pixel(c.pixel), c.axis);
}

TEST(GizmoPixelTest, ReadsRgbaAndBgraPixels) {
  utils::Image<> rgba({2, 1}, utils::pix::RGBA8);
  rgba.data = {1, 2, 3, 4, 10, 20, 30, 40};
  // The second RGBA pixel starts at byte 4.
  EXPECT_EQ(read_pixel_rgba(rgba, 1, 0), (Rgba{10, 20, 30, 40}));
  utils::Image<> bgra({1, 1}, utils::pix::BGRA8);
  bgra.data = {1, 2, 3, 4};
  // BGRA bytes 1, 2, 3, 4 are read back with red and blue swapped, giving 3, 2, 1, 4.
  EXPECT_EQ(read_pixel_rgba(bgra, 0, 0), (Rgba{3, 2, 1, 4}));
}

}  // namespace
}  // namespace corvan::engine
