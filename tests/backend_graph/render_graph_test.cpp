// The render graph on a device: declared passes run in order on transient
// textures and imported targets.
#include "backend/graph/render_graph.hpp"

#include <gtest/gtest.h>

#include <set>

#include "backend/device/shader_manager.hpp"
#include "backend/graph/copy_shaders.hpp"
#include "backend/graph/descriptor_set.hpp"
#include "backend/graph/texture_copy_pass.hpp"
#include "gpu_fixture.hpp"
#include "support/log_capture.hpp"

namespace corvan::backend::testing {
namespace {

// The screen target is 8x8, matching the pipeline's 8x8 size. The binder and the quad are copied
// into the execute lambda below, so that lambda holds its own references to them.
class RenderGraphTest : public GpuTest {
 protected:
  std::shared_ptr<IRenderGraph> graph = device.create_render_graph();
  std::shared_ptr<Shader> shader = immediate->create_shader(
      "Def Shader", ShaderDesc{tex_utils::copy_vertex_program(), tex_utils::copy_pixel_program(), {}});
  std::shared_ptr<GraphicsPipeline> pipeline = create_basic_pipeline(device, shader, {8, 8});
  std::shared_ptr<TextureBinder> binder = std::make_shared<TextureBinder>(device);
  std::shared_ptr<Mesh> quad = tex_utils::make_copy_quad(device);
  std::shared_ptr<Texture> screen = make_texture("screen", {8, 8});

  // Alpha is fixed at 1; only the colour channels vary.
  static RenderPassConfig clear_to(float r, float g, float b) {
    RenderPassConfig config;
    config.clear_colour = std::array<float, 4>{r, g, b, 1};
    return config;
  }

  // Declares: "z_fill" makes an attachment cleared to red; "a_show" draws it
  // onto the imported screen. Only the declarations order them.
  void declare_frame() {
    auto& imported = graph->import_target(screen);
    // z_fill has a null body, so its only effect is the red clear of its attachment.
    PassData fill = graph->add_pass(
        "z_fill",
        [](IPassBuilder& builder, PassData& data) {
          AttachmentDesc desc;
          desc.size = {8, 8};
          desc.colour_format = utils::pix::RGBA8;
          desc.colour_count = 1;
          data.output = builder.create_attachments(desc, clear_to(1, 0, 0));
        },
        nullptr, pipeline);
    // By name, a_show would run before z_fill. Its read of fill.output is what puts z_fill first
    // in the order.
    graph->add_pass(
        "a_show",
        [&imported, fill](IPassBuilder& builder, PassData& data) {
          data.input = builder.read(fill.output);
          // Writing the screen with a blue clear means a red result can only come from the draw
          // covering it with the fill's texture.
          data.output = builder.write(imported, clear_to(0, 0, 1));
        },
        [binder = binder, quad = quad](const PassData& data, RenderPassResource& resources,
                                       IDeviceContext<1>& context) {
          // get_textures yields pairs of token name and texture for the tokens the pass read.
          auto inputs = resources.get_textures(data.input);
          ASSERT_EQ(inputs.size(), 1u);
          EXPECT_EQ(inputs[0].first, "z_fill_c_0");
          // The red attachment is bound at slot 0 of the pixel set. Both sets are bound at slot 0,
          // and the quad is then drawn across the target.
          binder->pixel_set->bind_texture(0, inputs[0].second);
          context.bind_descriptor_set(0, binder->pixel_set);
          context.bind_descriptor_set(0, binder->vertex_set);
          context.draw_mesh(quad->id);
        },
        pipeline);
  }
};

TEST_F(RenderGraphTest, PassesRunInDeclaredOrderOnTransientTextures) {
  corvan::test::LogCapture device_log(device_logger());
  declare_frame();
  graph->compile();
  EXPECT_EQ(static_cast<RenderGraph&>(*graph).pass_order(), (std::vector<std::string>{"z_fill", "a_show"}));
  graph->execute();
  graph->wait();
  // wait() is called before the readback so that the queued passes have finished.
  EXPECT_EQ(pixel(read_level(screen), 5, 5), (Rgba{255, 0, 0, 255}));
  // Only a pass with a body announces itself, with the graph's pass number.
  EXPECT_EQ(device_log.count("Executing 0 Pass", spdlog::level::debug), 1u);
  EXPECT_EQ(device_log.count_containing("Failed"), 0u);
}

// The texture count is taken after one full frame has created the pool's textures. The next three
// frames must not add any, so each frame's transient attachment comes back from the pool. Pixel
// (0,7) in a corner shows that the quad covers the whole target.
TEST_F(RenderGraphTest, ASteadyFrameReusesItsPoolTextures) {
  declare_frame();
  graph->compile();
  graph->execute();
  graph->reset();
  const auto textures = device.texture_manager().size();
  for (int frame = 0; frame < 3; ++frame) {
    declare_frame();
    graph->compile();
    graph->execute();
    graph->reset();
  }
  EXPECT_EQ(device.texture_manager().size(), textures);
  EXPECT_EQ(pixel(read_level(screen), 0, 7), (Rgba{255, 0, 0, 255}));
}

// compile, execute, a repeated wait and reset all succeed with no passes. No transient texture is
// made, and no log line mentions a pass.
TEST_F(RenderGraphTest, AnEmptyGraphDoesNothing) {
  corvan::test::LogCapture device_log(device_logger());
  const auto textures = device.texture_manager().size();
  EXPECT_NO_THROW(graph->compile());
  EXPECT_TRUE(static_cast<RenderGraph&>(*graph).pass_order().empty());
  EXPECT_TRUE(static_cast<RenderGraph&>(*graph).alias_groups().empty());
  EXPECT_NO_THROW(graph->execute());
  EXPECT_NO_THROW(graph->wait());
  EXPECT_NO_THROW(graph->wait());
  EXPECT_NO_THROW(graph->reset());
  EXPECT_EQ(device.texture_manager().size(), textures) << "no transient texture was made";
  EXPECT_EQ(device_log.count_containing("Pass"), 0u) << "no pass was recorded, run or failed";
}

TEST_F(RenderGraphTest, APassWithoutPipelineIsSubmittedEmpty) {
  corvan::test::LogCapture device_log(device_logger());
  // The screen is first filled with 9s so that the test can tell whether the green clear was
  // applied.
  immediate->update_texture(screen, solid_image({8, 8}, {9, 9, 9, 9}));
  auto& imported = graph->import_target(screen);
  bool body_ran = false;
  graph->add_pass(
      "no_pipeline",
      [&imported](IPassBuilder& builder, PassData& data) { data.output = builder.write(imported, clear_to(0, 1, 0)); },
      [&body_ran](const PassData&, RenderPassResource&, IDeviceContext<1>&) { body_ran = true; }, nullptr);
  graph->compile();
  graph->execute();
  graph->wait();
  // Without a pipeline, only the warning appears: the body does not run, nothing is executed, and
  // the uploaded 9s are left in place.
  EXPECT_EQ(device_log.count("Render Pass with Empty G Pipeline Called", spdlog::level::warn), 1u);
  EXPECT_FALSE(body_ran);
  EXPECT_EQ(device_log.count_containing("Executing"), 0u);
  EXPECT_EQ(pixel(read_level(screen), 3, 3), (Rgba{9, 9, 9, 9})) << "no target was bound or cleared";
}

TEST_F(RenderGraphTest, ATokenMissingFromAPassesInputsIsLoggedAndSkipped) {
  corvan::test::LogCapture device_log(device_logger());
  auto& imported = graph->import_target(screen);
  // found starts at 99, so a 0 afterwards shows that the body ran and got an empty list.
  std::size_t found = 99;
  graph->add_pass(
      "asks_for_its_output",
      [&imported](IPassBuilder& builder, PassData& data) { data.output = builder.write(imported, clear_to(0, 1, 0)); },
      [&found](const PassData& data, RenderPassResource& resources, IDeviceContext<1>&) {
        // The pass's own written target is not among its inputs, so looking it up yields nothing
        // and logs an error naming the token's id and name.
        found = resources.get_textures(data.output).size();
      },
      pipeline);
  graph->compile();
  graph->execute();
  graph->wait();
  EXPECT_EQ(found, 0u);
  const ResourceToken& token = imported.colour.at(0);
  EXPECT_EQ(device_log.count(fmt::format("Token id {} {} not present ", token.id, token.name), spdlog::level::err), 1u);
}

TEST_F(RenderGraphTest, ImportsCheckTheirBindingAndIdsKeepGrowing) {
  auto depth = make_texture("depth", {8, 8}, utils::pix::Depth24Stencil8);
  // A depth texture imported as a colour target is refused with this runtime_error.
  const auto first = graph->import_target(screen).id;
  try {
    graph->import_target(depth);
    FAIL() << "a depth texture was imported as a colour target";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Dx 11 Col Texture not render Target");
  }
  auto& both = graph->import_targets({screen}, depth);
  // The id is two past the first import's, so ids are not handed back after the refused import.
  EXPECT_EQ(both.id, first + 2);
  ASSERT_TRUE(both.depth.has_value());
  EXPECT_EQ(graph->get_resource_info(both.depth->id).size, (utils::ImgSize{8, 8}));

  // After reset, target ids keep growing, while token ids restart at 1.
  graph->reset();
  auto& after = graph->import_target(screen);
  EXPECT_GT(after.id, both.id);
  EXPECT_EQ(after.colour.at(0).id, 1u) << "token ids start again after a reset";
}

// reset after compile leaves an order whose passes are gone, so execute throws std::out_of_range.
TEST_F(RenderGraphTest, ExecutingAnOrderFromBeforeAResetFails) {
  declare_frame();
  graph->compile();
  graph->reset();
  EXPECT_THROW(graph->execute(), std::out_of_range);
}

// The graph is destroyed without wait(), yet the screen is red, so destruction lets the queued
// passes finish.
TEST_F(RenderGraphTest, DestroyingTheGraphLetsQueuedPassesFinish) {
  declare_frame();
  graph->compile();
  graph->execute();
  graph.reset();
  EXPECT_EQ(pixel(read_level(screen), 2, 2), (Rgba{255, 0, 0, 255}));
}

}  // namespace
}  // namespace corvan::backend::testing

namespace corvan::backend::testing {
namespace {

class TransientPoolTest : public GpuTest {
 protected:
  // The colour description is 32x16 RGBA8 and is reused by requests that should match each other.
  const utils::ImageMetaData colour{{32, 16}, utils::pix::RGBA8};
};

TEST_F(TransientPoolTest, ReleasedTexturesServeTheNextRequestOfTheirDescription) {
  TransientTexturePool pool(&device.texture_manager());
  std::set<Texture*> made;
  {
    // Both textures are held at once, so the pool must make two distinct textures.
    auto first = pool.get_texture(colour, texture::target_type::texture_2d, texture::sample_bits::x1);
    auto second = pool.get_texture(colour, texture::target_type::texture_2d, texture::sample_bits::x1);
    EXPECT_EQ(first->name, "Transient");
    EXPECT_NE(first.get(), second.get()) << "a texture still held is not handed out twice";
    made = {first.get(), second.get()};
  }
  // Leaving the scope returns both textures to the pool's free list instead of destroying them.
  EXPECT_EQ(pool.free_count(), 2u);
  const auto textures = device.texture_manager().size();
  // A request with the same description, target type and sample count takes a freed texture, and
  // the manager's count does not change.
  auto again = pool.get_texture(colour, texture::target_type::texture_2d, texture::sample_bits::x1);
  EXPECT_TRUE(made.count(again.get()));
  EXPECT_EQ(device.texture_manager().size(), textures);

  // Another target type, sample count or kind makes a new texture.
  const utils::ImageMetaData square{{16, 16}, utils::pix::RGBA8};
  // The cube map uses a square size. It and the depth texture are the two new textures counted
  // below.
  auto cube = pool.get_texture(square, texture::target_type::cube_map, texture::sample_bits::x1);
  EXPECT_EQ(cube->target, texture::target_type::cube_map);
  auto depth = pool.get_texture({{32, 16}, utils::pix::Depth24Stencil8}, texture::target_type::texture_2d,
                                texture::sample_bits::x1);
  EXPECT_EQ(depth->levels.at(0).meta.format, utils::pix::Depth24Stencil8);
  EXPECT_EQ(device.texture_manager().size(), textures + 2);
  // A YUV420P format is refused with std::invalid_argument.
  EXPECT_THROW(
      pool.get_texture({{32, 16}, utils::pix::YUV420P}, texture::target_type::texture_2d, texture::sample_bits::x1),
      std::invalid_argument);
}

// A texture still held when its pool is destroyed stays counted by the manager until the last
// reference drops. The count then returns to before.
TEST_F(TransientPoolTest, ATextureOutlivingItsPoolGoesBackToTheManager) {
  const auto before = device.texture_manager().size();
  std::shared_ptr<Texture> kept;
  {
    TransientTexturePool pool(&device.texture_manager());
    kept = pool.get_texture(colour, texture::target_type::texture_2d, texture::sample_bits::x1);
  }
  EXPECT_EQ(device.texture_manager().size(), before + 1);
  kept.reset();
  EXPECT_EQ(device.texture_manager().size(), before);
}

}  // namespace
}  // namespace corvan::backend::testing
