// The overlay pass drawing into textures read back: exact colours, the
// clears and blend settings its two users give it, and its error paths.
#include "backend/passes/draw_pass.hpp"

#include <gtest/gtest.h>

#include "backend/device/errors.hpp"
#include "pass_fixture.hpp"

namespace corvan::backend::testing {
namespace {

using draw::Camera3D;
using draw::DrawPass;
using draw::DrawTargets;

// Places the camera five units back on z and sizes it to match the target; every other camera
// field keeps its default.
Camera3D overlay_camera(std::uint32_t width, std::uint32_t height) {
  Camera3D camera;
  camera.position = {0, 0, -5};
  camera.width = width;
  camera.height = height;
  return camera;
}

// Builds a transform command that moves and scales uniformly, leaving rotation at the SRT default.
SRT at(glm::vec3 position, float scale = 1.0f) {
  SRT srt;
  srt.position = position;
  srt.scale = glm::vec3(scale);
  return srt;
}

// Each test gets its own draw pass on the fixture device, a 100 by 100 colour target and a quad of
// half-size 0.5.
class OverlayPass : public PassTest {
 protected:
  DrawPass pass{device};
  std::shared_ptr<Texture> colour = make_texture("Axis Color", {100, 100});
  std::shared_ptr<Mesh> quad = make_facing_quad(0.5f);

  // Records one frame from the given commands, executes it and reads back level 0 of the colour
  // output. The camera defaults to the size of the 100 by 100 target.
  utils::Image<> run(std::vector<CmdData::Command> commands, const Camera3D& camera = overlay_camera(100, 100)) {
    auto list = std::make_shared<CmdData>();
    list->commands = std::move(commands);
    pass.record(camera, std::move(list));
    // A successful record takes the list and leaves the caller's pointer empty; the error test
    // checks that a failing record does not.
    EXPECT_FALSE(list);
    pass.execute();
    return read_level(pass.get_outputs().color);
  }
};

TEST_F(OverlayPass, EachMeshTakesTheColourAndTransformBeforeItFromTheFirstFrameOn) {
  // With a null depth target the pass still records, and only the colour target is written and
  // read back.
  pass.set_targets({colour, nullptr});
  // The camera at z = -5 looks along +z: world +x is on the image's left.
  const auto image =
      run({draw_cmds::Material{{1.0f, 0.0f, 0.0f, 1.0f}}, at({1.2f, 0, 0}), draw_cmds::Mesh{quad, false},
           draw_cmds::Material{{0.0f, 0.2f, 1.0f, 0.6f}}, at({-1.2f, 0, 0}), draw_cmds::Mesh{quad, true}});
  // The first quad, at x = 1.2 with half-size 0.5, lands in the left half and is pure red.
  EXPECT_EQ(pixel(image, 25, 50), (Rgba{255, 0, 0, 255}));
  // Material values are scaled to bytes and stored as given: 0.2 x 255 = 51 and 0.6 x 255 = 153.
  // Blending by source alpha over the zero pixels would give about 31 for blue, so the default
  // state does not blend.
  EXPECT_EQ(pixel(image, 75, 50), (Rgba{0, 51, 255, 153}));
  // Between the quads and near the top edge the pixels stay 0, 0, 0, 0.
  EXPECT_EQ(pixel(image, 50, 50), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(pixel(image, 25, 5), (Rgba{0, 0, 0, 0}));
}

TEST_F(OverlayPass, ItemsBeforeAnyTransformOrColourKeepTheLastFrames) {
  pass.set_targets({colour, nullptr});
  // This first frame leaves green, a scale of 2 and the origin as the current material and
  // transform.
  run({draw_cmds::Material{{0.0f, 1.0f, 0.0f, 1.0f}}, at({0, 0, 0}, 2.0f), draw_cmds::Mesh{quad, false}});
  // This frame holds only a mesh command, so it can only draw with what the previous frame set.
  const auto image = run({draw_cmds::Mesh{quad, false}});
  EXPECT_EQ(pixel(image, 50, 50), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(pixel(image, 50, 35), (Rgba{0, 255, 0, 255}));  // still twice the size
}

TEST_F(OverlayPass, OutlineSettingsBlendOverTheImageWithoutClearingOrDepth) {
  // The depth target is attached, but depth testing is off in this render state, so depth must not
  // reject the quad.
  auto depth = make_texture("pipe depth", {100, 100}, utils::pix::Depth24Stencil8);
  // The colour target starts solid blue, so anything the pass cleared would show as a change at
  // the corner.
  immediate->update_texture(colour, solid_image({100, 100}, {0, 0, 200, 255}));
  // Empty clear values ask for no clearing of colour or depth.
  pass.set_clear(draw::ClearValues{});
  OutputMergerDesc blend;
  blend.blend_enable = true;
  blend.depth_test = false;
  pass.set_render_state(blend);
  pass.set_targets({colour, depth});
  const auto image =
      run({draw_cmds::Material{{0.0f, 1.0f, 0.0f, 0.3f}}, at({0, 0, 0}, 1.05f), draw_cmds::Mesh{quad, false}});
  // 0.3 green over blue, alpha 0.3 x 0.3 + 1 x 0.7.
  const Rgba mixed = pixel(image, 50, 50);
  EXPECT_NEAR(mixed[0], 0, 1);
  // Green is 1 x 0.3 of 255 = 76.5, read as 77; blue keeps 0.7 of 200 = 140.
  EXPECT_NEAR(mixed[1], 77, 1);
  EXPECT_NEAR(mixed[2], 140, 1);
  // Alpha is 0.79 of 255 = 201.45, read as 201.
  EXPECT_NEAR(mixed[3], 201, 1);
  // Outside the quad the blue image is unchanged, which shows nothing was cleared.
  EXPECT_EQ(pixel(image, 2, 2), (Rgba{0, 0, 200, 255}));
}

TEST_F(OverlayPass, DepthTestHidesWhatLiesBehind) {
  auto depth = make_texture("depth", {100, 100}, utils::pix::Depth24Stencil8);
  pass.set_targets({colour, depth});
  // The red quad at z = 0 is drawn first and lies nearer the camera than the blue one at z = 1,
  // which is twice its size.
  const auto image = run({draw_cmds::Material{{1, 0, 0, 1}}, at({0, 0, 0}), draw_cmds::Mesh{quad, false},
                          draw_cmds::Material{{0, 0, 1, 1}}, at({0, 0, 1}, 2.0f), draw_cmds::Mesh{quad, false}});
  // In the middle the nearer red wins even though blue was drawn later.
  EXPECT_EQ(pixel(image, 50, 50), (Rgba{255, 0, 0, 255}));
  // Twelve pixels above the centre, only the larger blue quad covers the pixel.
  EXPECT_EQ(pixel(image, 50, 38), (Rgba{0, 0, 255, 255}));
}

TEST_F(OverlayPass, ANewTargetSizeGetsAViewportOfThatSize) {
  pass.set_targets({colour, nullptr});
  // This frame sets the white material and the unit transform that the next frame reuses.
  run({draw_cmds::Material{{1, 1, 1, 1}}, at({0, 0, 0}), draw_cmds::Mesh{quad, false}});
  auto larger = make_texture("larger", {200, 100});
  pass.set_targets({larger, nullptr});
  // The quad is expected at the new centre, x = 100. Only a viewport spanning the whole 200 by 100
  // target puts it there.
  const auto image = run({draw_cmds::Mesh{quad, false}}, overlay_camera(200, 100));
  EXPECT_EQ(pixel(image, 100, 50), (Rgba{255, 255, 255, 255}));
  // Near the right edge nothing is drawn, so the quad was not stretched across the wider image.
  EXPECT_EQ(pixel(image, 190, 50), (Rgba{0, 0, 0, 0}));
}

TEST_F(OverlayPass, RecordWithoutTargetsIsAnErrorAndLeavesTheList) {
  auto list = std::make_shared<CmdData>();
  list->commands.push_back(draw_cmds::Mesh{quad, false});
  // No targets have been set yet, so record refuses before it takes the list.
  EXPECT_THROW(pass.record(overlay_camera(100, 100), std::move(list)), excpt::InvalidFlowError);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->commands.size(), 1u);
  // Nothing recorded: execute does nothing and the outputs are the empty targets.
  pass.execute();
  EXPECT_FALSE(pass.get_outputs().color);

  // Setting a render state alone still leaves no targets, so record keeps failing.
  pass.set_render_state(OutputMergerDesc{});
  EXPECT_THROW(pass.record(overlay_camera(100, 100), std::move(list)), excpt::InvalidFlowError);
  // A null colour target is refused when it is set, with a different exception type from the
  // record errors.
  EXPECT_THROW(pass.set_targets({nullptr, nullptr}), std::invalid_argument);
}

TEST_F(OverlayPass, OutputsOfARecordedPassThatWasNeverExecutedAreAnError) {
  pass.set_targets({colour, nullptr});
  pass.record(overlay_camera(100, 100), std::make_shared<CmdData>());
  // The outputs of a recorded pass can be read only after execute.
  EXPECT_THROW(pass.get_outputs(), excpt::InvalidFlowError);
  // A second record drops the first pass without running it.
  pass.record(overlay_camera(100, 100), std::make_shared<CmdData>());
  // A second execute after the pass has run is accepted. The output is the very texture set as
  // target, compared by pointer.
  pass.execute();
  pass.execute();
  EXPECT_EQ(pass.get_outputs().color, colour);
}

}  // namespace
}  // namespace corvan::backend::testing
