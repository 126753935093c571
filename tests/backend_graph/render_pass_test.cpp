// Stand-alone render passes: clears, target checks and the pass lifecycle.
#include "backend/graph/render_pass.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "backend/device/errors.hpp"
#include "backend/device/shader_manager.hpp"
#include "backend/graph/copy_shaders.hpp"
#include "backend/graph/texture_copy_pass.hpp"
#include "gpu_fixture.hpp"
#include "support/log_capture.hpp"

namespace corvan::backend::testing {
namespace {

// 0xFFFFFF is the largest 24-bit depth value, 16777215, so a clear of 0.5 reads back as about
// 8388607.
constexpr std::uint32_t kDepthMax = 0xFFFFFF;

// The readback has 4 bytes per texel. The low three bytes hold the depth, least significant first,
// and the fourth byte holds the stencil.
std::uint32_t depth_bits(const utils::Image<>& image, std::uint64_t x, std::uint64_t y) {
  const std::uint8_t* p = image.data.data() + y * image.meta.row_step + x * 4;
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
}

std::uint8_t stencil_bits(const utils::Image<>& image, std::uint64_t x, std::uint64_t y) {
  return image.data[y * image.meta.row_step + x * 4 + 3];
}

class RenderPassTest : public GpuTest {
 protected:
  std::shared_ptr<IRenderPassSystem> system = device.create_render_pass_system();
  std::shared_ptr<Shader> shader = immediate->create_shader(
      "Def Shader", ShaderDesc{tex_utils::copy_vertex_program(), tex_utils::copy_pixel_program(), {}});
  std::shared_ptr<GraphicsPipeline> pipeline = create_basic_pipeline(device, shader, {8, 8});
  std::shared_ptr<Texture> colour = make_texture("colour", {8, 8});
  std::shared_ptr<Texture> depth = make_texture("depth", {8, 8}, utils::pix::Depth24Stencil8);

  // Each run makes a pass named clear with no body, so the only effects are the clears from
  // config.
  void run(RenderPassConfig config, const std::shared_ptr<GraphicsPipeline>& with = nullptr) {
    auto pass =
        system->create_pass("clear", nullptr, with ? with : pipeline, RenderPassTargets{{colour}, depth}, config);
    pass->execute();
    pass->wait();
  }
};

TEST_F(RenderPassTest, ClearsColourAndDepth) {
  RenderPassConfig config;
  config.clear_colour = std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f};
  config.clear_depth = 0.5;
  run(config);
  // Each channel is the clear value times 255: 0.25 gives 63.75, about 64; 0.5 gives 127.5, about
  // 128; 0.75 gives 191.25, about 191. Alpha 1.0 gives exactly 255.
  const Rgba cleared = pixel(read_level(colour), 3, 5);
  EXPECT_NEAR(cleared[0], 64, 1);
  EXPECT_NEAR(cleared[1], 128, 1);
  EXPECT_NEAR(cleared[2], 191, 1);
  EXPECT_EQ(cleared[3], 255);
  EXPECT_NEAR(depth_bits(read_level(depth), 7, 7), kDepthMax / 2, 2);
}

TEST_F(RenderPassTest, StencilIsClearedOnlyWithoutADepthClear) {
  RenderPassConfig depth_only;
  depth_only.clear_depth = 0.5;
  run(depth_only);

  RenderPassConfig stencil_only;
  // Only the low byte of 0x1AB lands in the 8-bit stencil, so it reads back as 0xAB. The depth
  // stays at the 0.5 set by the previous run.
  stencil_only.clear_stencil = 0x1AB;
  run(stencil_only);
  auto image = read_level(depth);
  EXPECT_EQ(stencil_bits(image, 1, 1), 0xAB);
  EXPECT_NEAR(depth_bits(image, 1, 1), kDepthMax / 2, 2);

  RenderPassConfig both;
  both.clear_depth = 1.0;
  both.clear_stencil = 7;
  // With a depth clear present, the depth goes to 1.0, the maximum, but the stencil keeps 0xAB
  // instead of 7.
  run(both);
  image = read_level(depth);
  EXPECT_EQ(depth_bits(image, 1, 1), kDepthMax);
  EXPECT_EQ(stencil_bits(image, 1, 1), 0xAB);
}

// A depth texture as a colour target and a colour texture as the depth target each throw the
// runtime_error shown.
TEST_F(RenderPassTest, TargetsWithoutTheirBindingAreRefused) {
  try {
    system->create_pass("bad colour", nullptr, pipeline, RenderPassTargets{{depth}, std::nullopt}, {});
    FAIL() << "a depth texture was bound as a colour target";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Bind Render Target not present ");
  }
  try {
    system->create_pass("bad depth", nullptr, pipeline, RenderPassTargets{{colour}, colour}, {});
    FAIL() << "a colour texture was bound as the depth target";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Bind Depth Stencil not present");
  }
  // The failed passes gave their budget units back.
  EXPECT_EQ(device.deferred_budget().available(), device.deferred_budget().max_count());
}

// The body runs when the pass is created, not when it is executed. Status is 0 before execute, 1
// or 2 while running, and 2 after wait. Waiting before execute throws InvalidFlowError. Waiting
// again after completion is allowed.
TEST_F(RenderPassTest, StatusAndWaitFollowTheLifecycle) {
  corvan::test::LogCapture device_log(device_logger());
  bool body_ran = false;
  auto pass = system->create_pass("life", [&](IDeviceContext<1>&) { body_ran = true; }, pipeline,
                                  RenderPassTargets{{colour}, std::nullopt}, {});
  EXPECT_TRUE(body_ran) << "the body is recorded at creation";
  EXPECT_EQ(device_log.count("Recording life Pass", spdlog::level::debug), 1u);
  EXPECT_EQ(pass->status(), 0);
  try {
    pass->wait();
    FAIL() << "wait before execute";
  } catch (const excpt::InvalidFlowError& e) {
    EXPECT_STREQ(e.what(), "Render Pass Not Submitted");
  }
  pass->execute();
  EXPECT_EQ(device_log.count("Executing life Pass", spdlog::level::debug), 1u);
  const auto running = pass->status();
  EXPECT_TRUE(running == 1 || running == 2);
  pass->wait();
  EXPECT_EQ(pass->status(), 2);
  pass->wait();
  EXPECT_EQ(pass->status(), 2);
  // A second execute is refused with InvalidConfigError after its Executing line is logged, which
  // gives the count of 2 below. The three Wait lines include the refused early wait.
  EXPECT_THROW(pass->execute(), excpt::InvalidConfigError);
  EXPECT_EQ(device_log.count("Executing life Pass"), 2u) << "the refused second execute is logged first";
  EXPECT_EQ(device_log.count("Wait life Pass", spdlog::level::debug), 3u);
  EXPECT_EQ(pass->get_outputs().colours.at(0), colour);
}

// Without a pipeline, the warning is logged at creation and the body is not recorded. execute and
// wait still succeed, and the 9s remain because no clear is applied.
TEST_F(RenderPassTest, APassWithoutPipelineRecordsNothing) {
  corvan::test::LogCapture device_log(device_logger());
  immediate->update_texture(colour, solid_image({8, 8}, {9, 9, 9, 9}));
  RenderPassConfig config;
  config.clear_colour = std::array<float, 4>{1, 1, 1, 1};
  bool body_ran = false;
  auto pass = system->create_pass(
      "empty", [&](IDeviceContext<1>&) { body_ran = true; }, nullptr, RenderPassTargets{{colour}, std::nullopt},
      config);
  EXPECT_EQ(device_log.count("Render Pass with Empty G Pipeline Called", spdlog::level::warn), 1u);
  EXPECT_FALSE(body_ran);
  EXPECT_EQ(device_log.count("Recording empty Pass"), 0u);
  pass->execute();
  pass->wait();
  EXPECT_EQ(pixel(read_level(colour), 0, 0), (Rgba{9, 9, 9, 9}));
}

// The pass is dropped after execute without wait(), yet the colour target is green afterwards, so
// destroying an executed pass waits for it.
TEST_F(RenderPassTest, DroppingAnExecutedPassWaitsForIt) {
  RenderPassConfig config;
  config.clear_colour = std::array<float, 4>{0, 1, 0, 1};
  {
    auto pass = system->create_pass("dropped", nullptr, pipeline, RenderPassTargets{{colour}, std::nullopt}, config);
    pass->execute();
  }
  EXPECT_EQ(pixel(read_level(colour), 4, 4), (Rgba{0, 255, 0, 255}));
}

TEST_F(RenderPassTest, AnInvalidBlendFactorIsRefusedAtCreation) {
  RenderPassConfig config;
  // A BlendFactor made by casting this integer is refused at create_pass with
  // std::invalid_argument.
  config.blend = PassBlend{true, static_cast<BlendFactor>(12)};
  EXPECT_THROW(system->create_pass("bad blend", nullptr, pipeline, RenderPassTargets{{colour}, std::nullopt}, config),
               std::invalid_argument);
}

}  // namespace
}  // namespace corvan::backend::testing
