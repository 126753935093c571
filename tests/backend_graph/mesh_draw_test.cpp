// Mesh buffers through the immediate context and draws recorded on a deferred
// context, checked by reading buffers and pixels back.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "backend/device/errors.hpp"
#include "backend/device/shader_manager.hpp"
#include "backend/graph/copy_shaders.hpp"
#include "backend/graph/descriptor_set.hpp"
#include "backend/graph/render_pass.hpp"
#include "backend/graph/texture_copy_pass.hpp"
#include "gpu_fixture.hpp"
#include "support/log_capture.hpp"

namespace corvan::backend::testing {
namespace {

using Pairs = std::vector<std::array<std::uint32_t, 2>>;
using Triangles = std::vector<std::array<std::uint32_t, 3>>;
using Points = std::vector<std::array<float, 3>>;

class MeshBuffers : public GpuTest {
 protected:
  // Each test gets a new mesh with no buffers yet.
  std::shared_ptr<Mesh> mesh = immediate->create_mesh(Mesh::Mode{static_cast<Mesh::draw_mode_std>(4)});
};

TEST_F(MeshBuffers, IndicesComeBackAndAreCounted) {
  const Pairs pairs = {{0, 1}, {1, 2}, {2, 3}};
  immediate->update_mesh_indices(mesh->id, &pairs, 4, 8);
  // Three pairs of two indices each count as three primitives and six indices.
  EXPECT_EQ(immediate->get_primitive_count(mesh->id), 3u);
  EXPECT_EQ(immediate->get_index_count(mesh->id), 6u);
  Pairs read;
  immediate->read_mesh_indices(mesh->id, &read, 4, 8);
  EXPECT_EQ(read, pairs);

  const Triangles triangles = {{0, 1, 2}, {2, 3, 0}};
  // The second write replaces the pair indices with triangle indices of 12 bytes each.
  immediate->update_mesh_indices(mesh->id, &triangles, 4, 12);
  Triangles read_triangles;
  immediate->read_mesh_indices(mesh->id, &read_triangles, 4, 12);
  EXPECT_EQ(read_triangles, triangles);
}

TEST_F(MeshBuffers, AttributesComeBackAndMissingOnesLeaveTheDestination) {
  const Points points = {{1, 2, 3}, {4, 5, 6}};
  // Twelve bytes per element of 4-byte floats gives three components, written to slot 0.
  immediate->update_mesh_attribute(mesh->id, &points, 0, 4, 12, 2);
  Points read;
  immediate->read_mesh_attribute(mesh->id, &read, 0, 4, 12, 2);
  EXPECT_EQ(read, points);

  Points untouched = {{7, 7, 7}};
  // Slot 5 was never written, so the read leaves the destination as it was.
  immediate->read_mesh_attribute(mesh->id, &untouched, 0, 4, 12, 5);
  EXPECT_EQ(untouched, (Points{{7, 7, 7}}));
  // Five components per element is no layout: nothing happens.
  EXPECT_NO_THROW(immediate->update_mesh_attribute(mesh->id, &points, 0, 4, 20, 1));
  const std::vector<std::array<float, 2>> flat = {{1, 2}};
  // The data is two-float arrays, not the three-float type that a 12-byte element asks for, so
  // unpacking it fails.
  EXPECT_THROW(immediate->update_mesh_attribute(mesh->id, &flat, 0, 4, 12, 1), std::bad_any_cast);
  // Mesh id 99999 does not exist.
  EXPECT_THROW(immediate->update_mesh_indices(99999, &points, 4, 12), std::out_of_range);
}

class DeferredDraws : public GpuTest {
 protected:
  std::shared_ptr<IRenderPassSystem> passes = device.create_render_pass_system();
  std::shared_ptr<Shader> shader = immediate->create_shader(
      "Def Shader", ShaderDesc{tex_utils::copy_vertex_program(), tex_utils::copy_pixel_program(), {}});
  std::shared_ptr<GraphicsPipeline> pipeline = create_basic_pipeline(device, shader, {4, 4});
  std::shared_ptr<TextureBinder> binder = std::make_shared<TextureBinder>(device);
  std::shared_ptr<Texture> red = make_texture("red", {4, 4});
  std::shared_ptr<Texture> target = make_texture("target", {4, 4});

  // Runs after the members above exist, so the red texture can be filled and bound to pixel slot
  // 0.
  void SetUp() override {
    immediate->update_texture(red, solid_image({4, 4}, {255, 0, 0, 255}));
    binder->pixel_set->bind_texture(0, red);
  }

  // Records `draws` in one pass over a black target and returns a texel.
  Rgba render(const std::function<void(IDeviceContext<1>&)>& draws) {
    RenderPassConfig config;
    // The alpha of 1 means an undrawn texel reads back as (0, 0, 0, 255), not all zeros.
    config.clear_colour = std::array<float, 4>{0, 0, 0, 1};
    auto pass = passes->create_pass(
        "draws",
        [&](IDeviceContext<1>& context) {
          context.bind_descriptor_set(0, binder->pixel_set);
          context.bind_descriptor_set(0, binder->vertex_set);
          draws(context);
        },
        pipeline, RenderPassTargets{{target}, std::nullopt}, config);
    pass->execute();
    pass->wait();
    return pixel(read_level(target), 1, 1);
  }
};

TEST_F(DeferredDraws, RangesBeyondTheIndicesAreNotDrawn) {
  corvan::test::LogCapture device_log(device_logger());
  auto quad = tex_utils::make_copy_quad(device);
  // The copy quad has six indices, because range (0, 6) draws and (1, 6) does not. Offset 1 plus
  // count 6 then passes the end, so the draw is skipped with one warning.
  EXPECT_EQ(render([&](IDeviceContext<1>& c) { c.draw_mesh_range(quad->id, 1, 6); }), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(device_log.count("Draw Index + offset doesn't match", spdlog::level::warn), 1u);
  EXPECT_EQ(render([&](IDeviceContext<1>& c) { c.draw_mesh_range(quad->id, 0, 6); }), (Rgba{255, 0, 0, 255}));
  // The same range twice in a row draws again without binding again.
  EXPECT_EQ(render([&](IDeviceContext<1>& c) {
              c.draw_mesh_range(quad->id, 0, 3);
              c.draw_mesh_range(quad->id, 3, 3);
              c.draw_mesh_range(quad->id, 3, 3);
            }),
            (Rgba{255, 0, 0, 255}));
  // Without a level the count covers all levels, so it is still the one warning from the first
  // render.
  EXPECT_EQ(device_log.count("Draw Index + offset doesn't match"), 1u) << "ranges inside the indices draw quietly";
}

TEST_F(DeferredDraws, ARangeOfAMeshWithoutIndicesIsWarnedAboutAndNotDrawn) {
  corvan::test::LogCapture device_log(device_logger());
  auto triangle = immediate->create_mesh(Mesh::Mode{static_cast<Mesh::draw_mode_std>(4)});
  // One triangle over the upper left half, pixel (1, 1) included.
  const Points corners = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}};
  const std::vector<std::array<float, 2>> coordinates = {{0, 0}, {1, 0}, {0, 1}};
  // Positions go to slot 0 and texture coordinates to slot 3, with no index buffer.
  immediate->update_mesh_attribute(triangle->id, &corners, 0, 4, 12, 0);
  immediate->update_mesh_attribute(triangle->id, &coordinates, 0, 4, 8, 3);
  // A range needs indices, so this draw is skipped and the texel stays black.
  EXPECT_EQ(render([&](IDeviceContext<1>& c) { c.draw_mesh_range(triangle->id, 0, 3); }), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(device_log.count("No Indices in Draw with Index", spdlog::level::warn), 1u);
  // The whole mesh draws without indices.
  EXPECT_EQ(render([&](IDeviceContext<1>& c) { c.draw_mesh(triangle->id); }), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(device_log.count("No Indices in Draw with Index"), 1u);
}

TEST_F(DeferredDraws, AFailedDrawLeavesNoStaleBindings) {
  auto quad = immediate->create_mesh(Mesh::Mode{static_cast<Mesh::draw_mode_std>(4)});
  const Points positions = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
  const std::vector<std::array<float, 2>> coordinates = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const Triangles triangles = {{0, 1, 2}, {2, 3, 0}};
  immediate->update_mesh_attribute(quad->id, &positions, 0, 4, 12, 0);
  immediate->update_mesh_indices(quad->id, &triangles, 4, 12);
  const Rgba drawn = render([&](IDeviceContext<1>& c) {
    // The pipeline reads texture coordinates from slot 3, which the mesh lacks.
    EXPECT_THROW(c.draw_mesh(quad->id), excpt::InvalidConfigError);
    // Adds the missing slot 3 inside the same recording, so the retried draw is complete.
    c.update_mesh_attribute(quad->id, coordinates, 0, 4, 8, 3);
    c.draw_mesh(quad->id);
  });
  // Red shows that the throwing draw left nothing bound that broke the retry.
  EXPECT_EQ(drawn, (Rgba{255, 0, 0, 255}));
}

TEST_F(DeferredDraws, RecordedMeshWritesReachTheDraw) {
  auto quad = immediate->create_mesh(Mesh::Mode{static_cast<Mesh::draw_mode_std>(4)});
  const Rgba drawn = render([&](IDeviceContext<1>& c) {
    c.update_mesh_attribute(quad->id, Points{{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}}, 0, 4, 12, 0);
    c.update_mesh_attribute(quad->id, std::vector<std::array<float, 2>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0, 4, 8, 3);
    c.update_mesh_indices(quad->id, Triangles{{0, 1, 2}, {2, 3, 0}}, 4, 12);
    // A 20-byte element is five components, which is refused here, unlike the silent no-op on the
    // immediate context.
    EXPECT_THROW(c.update_mesh_indices(quad->id, Triangles{}, 4, 20), excpt::InvalidConfigError);
    c.draw_mesh(quad->id);
  });
  // The draw saw all three earlier recorded writes.
  EXPECT_EQ(drawn, (Rgba{255, 0, 0, 255}));
}

}  // namespace
}  // namespace corvan::backend::testing
