// Frames rendered as fast as the main thread can hand them over: the GPU's
// queue never holds more than a couple of frames. Each frame draws with a
// texture of its own; the GPU lets go of a texture only once it has run the
// frame that used it, so a texture still held long after its frame is work
// still queued.
#include <gtest/gtest.h>

#include "backend/device/sampler_manager.hpp"
#include "test_scene.hpp"

namespace corvan::backend::testing {
namespace {

// References the Direct3D object has, besides the caller's.
ULONG other_references(const winrt::com_ptr<ID3D11Texture2D>& resource) {
  resource->AddRef();
  return resource->Release() - 1;
}

class FramePacingTest : public SceneGpuTest {
 protected:
  // Large enough that the GPU's frame takes far longer than handing it over.
  TestScene scene{device, {512, 512}};
};

TEST_F(FramePacingTest, QueuedWorkStaysWithinAFewFrames) {
  // After a frame is handed over, the GPU has run all but the last two frames;
  // the back end itself lets go of a frame's draws two frames later.
  constexpr std::size_t kSettled = 4;
  constexpr std::size_t kFrames = 40;
  scene.add_quad({0, 0, 0}, 1.5f, {0.2f, 0.6f, 1.0f, 1.0f});
  scene.add_quad({0.5f, 0.5f, -0.5f}, 1.5f, {1.0f, 0.6f, 0.2f, 1.0f});
  Material& material = *scene.quads.front().material;
  const auto sampler = immediate->create_sampler(SamplerDesc{});

  std::vector<winrt::com_ptr<ID3D11Texture2D>> resources;
  for (std::size_t frame = 0; frame < kFrames; ++frame) {
    auto texture = make_texture("Frame Texture " + std::to_string(frame), {8, 8});
    resources.push_back(device.texture_manager().at(texture->id).resource);
    material.set_diffuse_texture(texture);
    material.set_sampler_for(texture, sampler);
    texture.reset();
    scene.frame();
    for (std::size_t done = 0; done + kSettled <= frame; ++done) {
      ASSERT_EQ(other_references(resources[done]), 0u)
          << "frame " << done << " is still queued when frame " << frame << " has been handed over";
    }
  }
  // What the frames drew is unchanged: the picture still shows the quads.
  const auto picture = scene.screen_picture();
  EXPECT_EQ(pixel(picture, 256, 256)[3], 255);
}

}  // namespace
}  // namespace corvan::backend::testing
