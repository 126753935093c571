// The flat-colour programs as picking uses them: a "Pick Shader" from the pick
// getters, driven by an ambient binder of its own, writes identifier colours
// that come back exactly.
#include <gtest/gtest.h>

#include <glm/ext/matrix_transform.hpp>

#include "backend/graph/render_pass.hpp"
#include "backend/graph/texture_copy_pass.hpp"
#include "backend/passes/ambient_binder.hpp"
#include "backend/passes/draw_pass.hpp"
#include "backend/passes/flat_colour_shaders.hpp"
#include "pass_fixture.hpp"

namespace corvan::backend::testing {
namespace {

class PickDrawing : public PassTest {
 protected:
  std::shared_ptr<Shader> shader = immediate->create_shader(
      "Pick Shader", ShaderDesc{pick_vertex_shader_bytecode(), pick_pixel_shader_bytecode(), {}});
  std::shared_ptr<GraphicsPipeline> pipeline = create_basic_pipeline(device, shader, {50, 50});
  std::shared_ptr<AmbientBinder> binder = std::make_shared<AmbientBinder>(*immediate);
  std::shared_ptr<IRenderPassSystem> passes = device.create_render_pass_system();
  std::shared_ptr<Texture> target = make_texture("Pickup Col", {50, 50});
  std::shared_ptr<Mesh> left = make_quad({-0.5f, 0, 0.5f}, 0.4f, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
  std::shared_ptr<Mesh> right = make_quad({0.5f, 0, 0.5f}, 0.4f, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});

  // Draws both quads, each with its colour, as the picking pass does.
  utils::Image<> draw(const glm::mat4& matrix, const glm::vec4& left_colour, const glm::vec4& right_colour) {
    RenderPassConfig config;
    config.clear_colour = std::array<float, 4>{0, 0, 0, 0};
    RenderPassTargets targets;
    targets.colours = {target};
    auto pass = passes->create_pass(
        "Pickup Pass Name",
        [&](IDeviceContext<1>& context) {
          binder->attach_context(context);
          binder->bind(context);
          binder->set_mvp(matrix);
          binder->set_color(left_colour);
          context.draw_mesh(left->id);
          binder->set_color(right_colour);
          context.draw_mesh(right->id);
          binder->detach_context();
        },
        pipeline, targets, config);
    pass->execute();
    pass->wait();
    return read_level(target);
  }
};

TEST_F(PickDrawing, IdentifierColoursComeBackExactlyFromTheFirstPassOn) {
  ASSERT_TRUE(shader);
  // The clip matrix is the identity: x to the right, y up.
  for (const std::uint32_t k : {0u, 1u, 5u, 50u, 127u, 128u, 254u, 255u}) {
    const float v = static_cast<float>(k) / 255.0f;
    const auto image = draw(glm::mat4(1.0f), {v, 0, 1, 50.0f / 255.0f}, {0, v, 0, v});
    SCOPED_TRACE(k);
    EXPECT_EQ(pixel(image, 12, 25), (Rgba{static_cast<std::uint8_t>(k), 0, 255, 50}));
    EXPECT_EQ(pixel(image, 37, 25), (Rgba{0, static_cast<std::uint8_t>(k), 0, static_cast<std::uint8_t>(k)}));
    EXPECT_EQ(pixel(image, 25, 2), (Rgba{0, 0, 0, 0}));
  }
}

TEST_F(PickDrawing, PickProgramsAreTheOverlayPrograms) {
  // The overlay pass draws the same two quads with the same colours: the
  // pick programs must give exactly its picture.
  draw::DrawPass overlay(device);
  overlay.set_targets({make_texture("Axis Color", {50, 50}), nullptr});
  overlay.set_clear(draw::ClearValues{std::array<float, 4>{0, 0, 0, 0}, std::nullopt, std::nullopt});
  draw::Camera3D camera;
  camera.position = {0, 0, -5};
  camera.width = 50;
  camera.height = 50;
  const glm::vec4 red{1, 0, 0, 1};
  const glm::vec4 blue{0, 0.4f, 1, 0.6f};
  auto list = std::make_shared<CmdData>();
  list->commands = {draw_cmds::Material{red}, SRT{}, draw_cmds::Mesh{left, false}, draw_cmds::Material{blue},
                    draw_cmds::Mesh{right, false}};
  overlay.record(camera, std::move(list));
  overlay.execute();
  const auto expected = read_level(overlay.get_outputs().color);

  const auto image = draw(draw::clip_matrix(SRT{}, camera), red, blue);
  EXPECT_EQ(image.data, expected.data);
  // Seen from z = -5 the left quad (x < 0) is on the picture's right.
  EXPECT_EQ(pixel(image, 29, 25), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 21, 25), (Rgba{0, 102, 255, 153}));
}

TEST_F(PickDrawing, TheMatrixIsAppliedAsStoredColumnByColumn) {
  // Moving everything right by half the view puts the left quad where the right one was.
  const glm::mat4 shift = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.0f, 0.0f));
  const auto image = draw(shift, {1, 0, 0, 1}, {0, 1, 0, 1});
  EXPECT_EQ(pixel(image, 12, 25), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(pixel(image, 30, 25), (Rgba{255, 0, 0, 255}));
}

TEST_F(PickDrawing, APassThatThrowsLeavesTheBinderDetached) {
  auto missing = std::make_shared<Mesh>();
  missing->id = 99999;
  const auto broken = commands_of({{material({1, 0, 0, 1}), missing}});
  RenderPassTargets targets;
  targets.colours = {target};
  EXPECT_THROW(passes->create_pass("broken", create_ambient_exec_queue(Camera{}, binder, broken), pipeline, targets,
                                   RenderPassConfig{}),
               std::out_of_range);
  // Detached, the binder writes straight to the device again: the next pass
  // draws with this colour although it writes none itself.
  binder->set_color({0.0f, 1.0f, 0.0f, 1.0f});
  binder->set_mvp(glm::mat4(1.0f));
  RenderPassConfig config;
  config.clear_colour = std::array<float, 4>{0, 0, 0, 0};
  auto pass = passes->create_pass(
      "after",
      [&](IDeviceContext<1>& context) {
        binder->bind(context);
        context.draw_mesh(left->id);
      },
      pipeline, targets, config);
  pass->execute();
  pass->wait();
  EXPECT_EQ(pixel(read_level(target), 12, 25), (Rgba{0, 255, 0, 255}));
}

}  // namespace
}  // namespace corvan::backend::testing
