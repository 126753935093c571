// Recording a draw allocates nothing of its own: a frame records thousands of
// them, so the cost of a draw must not grow with a heap allocation each.
#include <gtest/gtest.h>

#include "backend/graph/copy_shaders.hpp"
#include "backend/graph/descriptor_set.hpp"
#include "backend/graph/render_pass.hpp"
#include "backend/graph/texture_copy_pass.hpp"
#include "gpu_fixture.hpp"
#include "support/thread_allocations.hpp"

namespace corvan::backend::testing {
namespace {

TEST_F(GpuTest, RecordedDrawsAllocateNothingPerDraw) {
  auto passes = device.create_render_pass_system();
  auto shader = immediate->create_shader(
      "Def Shader", ShaderDesc{tex_utils::copy_vertex_program(), tex_utils::copy_pixel_program(), {}});
  auto pipeline = create_basic_pipeline(device, shader, {4, 4});
  auto binder = std::make_shared<TextureBinder>(device);
  auto red = make_texture("red", {4, 4});
  auto target = make_texture("target", {4, 4});
  immediate->update_texture(red, solid_image({4, 4}, {255, 0, 0, 255}));
  binder->pixel_set->bind_texture(0, red);
  auto quad = tex_utils::make_copy_quad(device);

  constexpr std::size_t kDraws = 2000;
  std::size_t counted = 0;
  auto pass = passes->create_pass(
      "draws",
      [&](IDeviceContext<1>& context) {
        context.bind_descriptor_set(0, binder->pixel_set);
        context.bind_descriptor_set(0, binder->vertex_set);
        context.draw_mesh(quad->id);  // the recording's first use of the mesh's buffers
        // Whole draws and ranges alternate, so every draw binds its buffers again.
        counted = test::thread_allocations::of([&] {
          for (std::size_t i = 0; i < kDraws / 2; ++i) {
            context.draw_mesh(quad->id);
            context.draw_mesh_range(quad->id, 0, 6);
          }
        });
      },
      pipeline, RenderPassTargets{{target}, std::nullopt}, RenderPassConfig{});
  pass->execute();
  pass->wait();
  // The recorded command stream may still grow now and then.
  EXPECT_LT(counted, kDraws / 50) << counted << " allocations for " << kDraws << " draws";
  EXPECT_EQ(pixel(read_level(target), 1, 1), (Rgba{255, 0, 0, 255}));
}

}  // namespace
}  // namespace corvan::backend::testing
