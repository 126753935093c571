/*
 * Builds and reads back the pictures the scene tests check. The shader description is loaded from
 * materials.json beside the executable, textures are made on the immediate context, and draw_flat
 * runs a one-off render pass that draws meshes in flat colours and returns the colour target.
 * Every read goes through read_image, which first calls drain, so a picture is taken only after
 * the device's worker has run all earlier submissions. wait_until is a separate time-limited poll
 * for conditions the tests watch.
 */
#include "scene_fixture.hpp"

#include <thread>

#include "backend/device/pipeline_manager.hpp"
#include "backend/graph/descriptor_set.hpp"
#include "backend/graph/render_pass.hpp"
#include "backend/graph/shader_loader.hpp"
#include "foundation/paths.hpp"

namespace corvan::backend::testing {

// A new loader is made on each call, so draw_flat reads the shader description again every time it
// runs.
std::shared_ptr<ShaderResources> SceneGpuTest::load_shaders() {
  auto loader =
      shader_loader::create_file_shader_loader(k5::paths::executable_folder() + "/resources/materials.json", device);
  return std::make_shared<ShaderResources>(loader);
}

std::shared_ptr<Texture> SceneGpuTest::make_texture(const std::string& name, utils::ImgSize size,
                                                    const utils::PixelFormat& format, texture::target_type target) {
  TextureDesc desc;
  desc.meta = utils::ImageMetaData(size, format);
  desc.target = target;
  return immediate->create_texture(name, desc, false);
}

utils::Image<> SceneGpuTest::read(const std::shared_ptr<Texture>& texture) {
  return read_image(device, *immediate, *texture);
}

// The draws must hold at least one entry, because the first draw's matrix and colour are read
// before the pass begins.
utils::Image<> SceneGpuTest::draw_flat(utils::ImgSize size, const std::vector<FlatDraw>& draws, bool cull_back) {
  const auto entry = load_shaders()->get("default");
  PipelineDesc desc;
  desc.attributes = entry.attributes;
  // A single viewport covers the whole target, with depth from 0 to 1.
  desc.viewports = {
      Viewport{0, 0, static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height), 0.0f, 1.0f}};
  desc.shader = entry.shader;
  desc.rasterizer.cull = cull_back ? CullMode::back : CullMode::none;
  auto pipeline = immediate->create_pipeline(desc);
  auto colour = make_texture("Flat Colour", size);
  // The depth target lets overlapping meshes resolve by depth. It is cleared to 1.0, the far end
  // of the viewport's range, so any drawn depth passes.
  auto depth = make_texture("Flat Depth", size, utils::pix::Depth24Stencil8);

  auto vertex_set = immediate->create_descriptor_set();
  auto pixel_set = immediate->create_descriptor_set();
  vertex_set->set_use_binding_index(false);
  pixel_set->set_use_binding_index(false);
  vertex_set->set_stages({0});
  pixel_set->set_stages({1});
  // This block is written once, before the pass, and no draw changes it.
  const std::array<std::int32_t, 3> flags{0, 1, 0};
  pixel_set->set_block_data(5, flags.data(), sizeof(flags));
  // These first writes give the sets data before the pass runs. Inside the pass each draw then
  // writes its own data.
  vertex_set->set_block_data(0, &draws.front().matrix, sizeof(glm::mat4));
  pixel_set->set_block_data(0, &draws.front().colour, sizeof(glm::vec4));

  RenderPassConfig config;
  config.clear_colour = std::array<float, 4>{0, 0, 0, 0};
  config.clear_depth = 1.0;
  auto passes = device.create_render_pass_system();
  auto pass = passes->create_pass(
      "Flat Test",
      [&](IDeviceContext<1>& context) {
        vertex_set->attach_context(context);
        pixel_set->attach_context(context);
        context.bind_descriptor_set(0, pixel_set);
        context.bind_descriptor_set(1, vertex_set);
        for (const FlatDraw& draw : draws) {
          vertex_set->set_block_data(0, &draw.matrix, sizeof(glm::mat4));
          pixel_set->set_block_data(0, &draw.colour, sizeof(glm::vec4));
          context.draw_mesh(draw.mesh);
        }
        vertex_set->detach_context();
        pixel_set->detach_context();
      },
      pipeline, RenderPassTargets{{colour}, depth}, config);
  // Waiting for the pass keeps the colour target from being read before the pass has written it.
  pass->execute();
  pass->wait();
  return read(colour);
}

// The level read is 0. An empty result records a non-fatal failure and gives a default image, so
// the calling test goes on.
utils::Image<> read_image(Device& device, IDeviceContext<0>& immediate, Texture& texture) {
  drain(device);
  auto images = immediate.read_texture(ImageView{&texture, 0});
  EXPECT_FALSE(images.empty());
  return images.empty() ? utils::Image<>{} : std::move(*images.front());
}

// An empty deferred context is submitted only for its future. On a 20-second time-out, ASSERT_EQ
// fails the test and returns from this function. Otherwise get() rethrows any exception stored in
// the future.
void drain(Device& device) {
  auto context = device.create_deferred_context();
  context->begin();
  context->end();
  auto done = context->submit();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the worker is stuck";
  done.get();
}

// The condition is polled, yielding between checks. It is checked once more after the deadline, so
// a condition that turns true at the very end still counts. With a zero limit it is called exactly
// once.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::yield();
  }
  return done();
}

}  // namespace corvan::backend::testing
