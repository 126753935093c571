// Descriptor sets as shaders see them: per-stage constant blocks and texture
// bindings packed into consecutive slots.
#include "backend/graph/descriptor_set.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <future>
#include <iterator>
#include <string>

#include "backend/device/sampler_manager.hpp"
#include "backend/device/shader_manager.hpp"
#include "backend/graph/copy_shaders.hpp"
#include "backend/graph/render_pass.hpp"
#include "backend/graph/texture_copy_pass.hpp"
#include "backend/graph/worker_executor.hpp"
#include "gpu_fixture.hpp"
#include "graph_test_stage_colour_ps.hpp"
#include "graph_test_stage_colour_vs.hpp"
#include "graph_test_two_textures_ps.hpp"
#include "platform/testing_d3d.hpp"

namespace corvan::backend::testing {
namespace {

std::string program(const unsigned char* bytes, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

#define TEST_PROGRAM(name) program(shaders::graph_test_##name, shaders::graph_test_##name##_size)

class DescriptorSetTest : public GpuTest {
 protected:
  std::shared_ptr<IRenderPassSystem> passes = device.create_render_pass_system();
  std::shared_ptr<Mesh> quad = tex_utils::make_copy_quad(device);
  std::shared_ptr<Texture> target = make_texture("target", {4, 4});

  // Draws the quad once with the two sets bound and returns a target texel.
  Rgba draw(const std::string& pixel_program, const std::shared_ptr<IDescriptorSet>& vertex_set,
            const std::shared_ptr<IDescriptorSet>& pixel_set) {
    auto shader = immediate->create_shader("test", ShaderDesc{TEST_PROGRAM(stage_colour_vs), pixel_program, {}});
    EXPECT_NE(shader, nullptr);
    auto pipeline = create_basic_pipeline(device, shader, {4, 4});
    RenderPassConfig config;
    config.clear_colour = std::array<float, 4>{0, 0, 0, 0};
    auto pass = passes->create_pass(
        "descriptors",
        [&](IDeviceContext<1>& context) {
          context.bind_descriptor_set(0, vertex_set);
          context.bind_descriptor_set(0, pixel_set);
          context.draw_mesh(quad->id);
        },
        pipeline, RenderPassTargets{{target}, std::nullopt}, config);
    pass->execute();
    pass->wait();
    return pixel(read_level(target), 1, 2);
  }

  std::shared_ptr<IDescriptorSet> make_set(std::int32_t stage) {
    auto set = immediate->create_descriptor_set();
    EXPECT_TRUE(set->uses_binding_index());
    set->set_use_binding_index(false);
    set->set_stages({stage});
    return set;
  }
};

TEST_F(DescriptorSetTest, EachStageHasItsOwnConstantBlocks) {
  auto vertex_set = make_set(0);
  auto pixel_set = make_set(1);
  const float vertex_colour[4] = {0.5f, 0, 0, 0};
  const float pixel_colour[4] = {0, 0.25f, 0, 1};
  vertex_set->set_block_data(0, vertex_colour, sizeof(vertex_colour));
  pixel_set->set_block_data(0, pixel_colour, sizeof(pixel_colour));
  const Rgba drawn = draw(TEST_PROGRAM(stage_colour_ps), vertex_set, pixel_set);
  EXPECT_NEAR(drawn[0], 128, 1);
  EXPECT_NEAR(drawn[1], 64, 1);
  EXPECT_EQ(drawn[2], 0);
  EXPECT_EQ(drawn[3], 255);
}

TEST_F(DescriptorSetTest, AShorterWriteKeepsTheRestOfTheBlock) {
  auto vertex_set = make_set(0);
  auto pixel_set = make_set(1);
  const float zero[4] = {0, 0, 0, 0};
  vertex_set->set_block_data(0, zero, sizeof(zero));
  const float first[4] = {0.25f, 0.5f, 0.75f, 1};
  pixel_set->set_block_data(0, first, sizeof(first));
  // Only red changes; green, blue and alpha keep the first write's values.
  const float red = 1.0f;
  pixel_set->set_block_data(0, &red, sizeof(red));
  const Rgba drawn = draw(TEST_PROGRAM(stage_colour_ps), vertex_set, pixel_set);
  EXPECT_EQ(drawn[0], 255);
  EXPECT_NEAR(drawn[1], 128, 1);
  EXPECT_NEAR(drawn[2], 191, 1);
}

TEST_F(DescriptorSetTest, TexturesAtGappedBindingsFillConsecutiveSlots) {
  auto red = make_texture("red", {4, 4});
  auto green = make_texture("green", {4, 4});
  immediate->update_texture(red, solid_image({4, 4}, {255, 0, 0, 255}));
  immediate->update_texture(green, solid_image({4, 4}, {0, 255, 0, 255}));
  auto vertex_set = make_set(0);
  const float zero[4] = {0, 0, 0, 0};
  vertex_set->set_block_data(0, zero, sizeof(zero));
  auto pixel_set = make_set(1);
  pixel_set->bind_texture(0, red);
  // Binding 2 lands in slot 1, right after the lowest texture binding.
  pixel_set->bind_texture(2, static_cast<std::int32_t>(green->id));
  pixel_set->bind_sampler(0, immediate->create_sampler(SamplerDesc{}));
  EXPECT_EQ(draw(TEST_PROGRAM(two_textures_ps), vertex_set, pixel_set), (Rgba{255, 255, 0, 255}));
}

TEST_F(DescriptorSetTest, UnknownTextureIdsAreRefused) {
  auto set = make_set(1);
  auto kept = make_texture("kept", {4, 4});
  set->bind_texture(0, kept);
  std::uint32_t gone_id = 0;
  {
    auto gone = make_texture("gone", {4, 4});
    gone_id = gone->id;
  }
  EXPECT_THROW(set->bind_texture(0, static_cast<std::int32_t>(gone_id)), std::out_of_range);
  EXPECT_THROW(set->bind_texture(0, 99999), std::out_of_range);
}

// A depth texture is read through a copy taken when it is bound. A command
// list recorded before the texture is bound again and run after that re-bind
// reads the depth of its own binding, whether it was still unsubmitted or
// already waiting on the worker thread; a list run before the re-bind leaves
// the copy free to be taken again in place, without a new texture.
struct RebindCase {
  const char* name;
  enum class Earlier { run, recorded, submitted } earlier;  // the earlier list at the re-bind
};

// Holds the worker thread in a job until opened (at the latest when it goes).
class WorkerGate {
 public:
  ~WorkerGate() { open(); }
  std::function<void()> job() {
    return [opened = opened_] { opened.wait_for(kTimeout); };
  }
  void open() {
    if (!open_) promise_.set_value();
    open_ = true;
  }

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_ = promise_.get_future().share();
  bool open_ = false;
};

class DepthRebindTest : public DescriptorSetTest, public ::testing::WithParamInterface<RebindCase> {
 protected:
  // 24-bit depth `depth` (of 0xFFFFFF) and stencil 0 in every texel.
  static utils::Image<> depth_image(utils::ImgSize size, std::uint32_t depth) {
    utils::Image<> image(size, utils::pix::Depth24Stencil8);
    for (std::size_t i = 0; i + 3 < image.data.size(); i += 4) {
      image.data[i] = static_cast<std::uint8_t>(depth);
      image.data[i + 1] = static_cast<std::uint8_t>(depth >> 8);
      image.data[i + 2] = static_cast<std::uint8_t>(depth >> 16);
      image.data[i + 3] = 0;
    }
    return image;
  }

  // Records a pass that draws what the set's texture holds into `into`.
  std::shared_ptr<IRenderPass> record_read(const std::shared_ptr<Texture>& into) {
    RenderPassConfig config;
    config.clear_colour = std::array<float, 4>{0, 0, 0, 0};
    return passes->create_pass(
        "depth read",
        [this](IDeviceContext<1>& context) {
          context.bind_descriptor_set(0, vertex_set);
          context.bind_descriptor_set(0, pixel_set);
          context.draw_mesh(quad->id);
        },
        pipeline, RenderPassTargets{{into}, std::nullopt}, config);
  }

  std::shared_ptr<Shader> shader = immediate->create_shader(
      "depth read", ShaderDesc{tex_utils::copy_vertex_program(), tex_utils::copy_pixel_program(), {}});
  std::shared_ptr<GraphicsPipeline> pipeline = create_basic_pipeline(device, shader, {4, 4});
  std::shared_ptr<IDescriptorSet> vertex_set = make_set(0);
  std::shared_ptr<IDescriptorSet> pixel_set = make_set(1);
};

TEST_P(DepthRebindTest, AnEarlierListReadsTheDepthOfItsOwnBinding) {
  using Earlier = RebindCase::Earlier;
  const RebindCase& c = GetParam();
  constexpr std::uint32_t kQuarter = 0x400000;        // red 64 when drawn
  constexpr std::uint32_t kThreeQuarters = 0xC00000;  // red 191
  const std::array<float, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  vertex_set->set_block_data(0, identity.data(), sizeof(identity));
  pixel_set->bind_sampler(1, immediate->create_sampler(SamplerDesc{}));
  auto depth = make_texture("depth", {4, 4}, utils::pix::Depth24Stencil8);
  auto earlier_target = make_texture("earlier", {4, 4});
  auto later_target = make_texture("later", {4, 4});

  immediate->update_texture(depth, depth_image({4, 4}, kQuarter));
  pixel_set->bind_texture(0, depth);
  auto earlier = record_read(earlier_target);

  // The worker thread waits behind a job of the test's until the re-bind is done.
  WorkerGate gate;
  if (c.earlier == Earlier::submitted) device.worker_executor().post(gate.job());
  if (c.earlier != Earlier::recorded) earlier->execute();
  if (c.earlier == Earlier::run) earlier->wait();

  immediate->update_texture(depth, depth_image({4, 4}, kThreeQuarters));
  if (c.earlier == Earlier::run) {
    // Nothing can read the copy any more: it is taken again in place.
    platform::testing::fail_next(platform::testing::D3dCall::CreateTexture2D, E_OUTOFMEMORY);
    EXPECT_NO_THROW(pixel_set->bind_texture(0, depth)) << "the re-bind made a texture";
    platform::testing::clear_failures();
  } else {
    pixel_set->bind_texture(0, depth);
  }
  gate.open();
  if (c.earlier == Earlier::recorded) earlier->execute();
  earlier->wait();
  auto later = record_read(later_target);
  later->execute();
  later->wait();

  EXPECT_NEAR(pixel(read_level(earlier_target), 1, 2)[0], 64, 1) << "the earlier list";
  EXPECT_NEAR(pixel(read_level(later_target), 1, 2)[0], 191, 1) << "the later list";
}

INSTANTIATE_TEST_SUITE_P(EarlierLists, DepthRebindTest,
                         ::testing::Values(RebindCase{"RunBeforeTheRebind", RebindCase::Earlier::run},
                                           RebindCase{"RecordedNotSubmitted", RebindCase::Earlier::recorded},
                                           RebindCase{"WaitingOnTheWorker", RebindCase::Earlier::submitted}),
                         [](const ::testing::TestParamInfo<RebindCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan::backend::testing
