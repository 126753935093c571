// One frame of the render back end (2 cameras, 3 texture-mode screens fed by
// 3 pipes, 200 meshes) against the same GPU work recorded straight on the
// device: a pass of 200 draws per camera, the pipes' colour and depth copies
// and the screens' copies. Both wait for the GPU at the end of each frame;
// main_cpu_ms is the main thread's processor time per frame.
#include <benchmark/benchmark.h>
#include <time.h>

#include <array>
#include <glm/gtc/matrix_transform.hpp>
#include <memory>
#include <vector>

#include "backend/device/texture_manager.hpp"
#include "backend/graph/descriptor_set.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/graph/render_pass.hpp"
#include "backend/graph/texture_copy_pass.hpp"
#include "backend/passes/pass_matrices.hpp"
#include "backend/scene/material_manager.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "backend/scene/render_backend.hpp"
#include "backend/scene/shader_resources.hpp"
#include "foundation/paths.hpp"
#include "platform/testing_d3d.hpp"

namespace corvan::backend {
namespace {

// Screen s is fed by camera s % 2, so camera 0 feeds screens 0 and 2 and camera 1 feeds screen 1.
constexpr int kCameras = 2;
constexpr int kScreens = 3;
constexpr int kMeshes = 200;
constexpr utils::ImgSize kCameraSize{800, 600};

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Waits until everything submitted has run on the worker and the GPU.
void finish(DeviceDX11& device) {
  // submit().get() blocks until the worker has handled this empty submission. Only after that does
  // finish_device wait for the GPU, so its wait covers the commands the worker issued.
  auto context = device.create_deferred_context();
  context->begin();
  context->end();
  context->submit().get();
  platform::testing::finish_device(device.d3d_device());
}

Instance instance_of(int index) {
  // x comes from index % 20, y from index / 20 and z from index % 7. For example, index 45 gives x
  // = 5 * 0.6 - 6 = -3, y = 2 * 0.6 - 3 = -1.8 and z = 3.
  Instance instance;
  instance.translation = {static_cast<float>(index % 20) * 0.6f - 6.0f, static_cast<float>(index / 20) * 0.6f - 3.0f,
                          static_cast<float>(index % 7)};
  instance.scale = {0.2f, 0.2f, 0.2f};
  instance.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
  return instance;
}

void place_camera(Camera& camera, int index) {
  camera.dimension = kCameraSize;
  // Cameras sit 1 unit apart in x, 12 units back from the origin.
  camera.position = {static_cast<float>(index), 0.0f, -12.0f};
}

// Warms up, then times whole frames (until the device has finished them) and
// the main thread's CPU per frame.
template <class Frame>
void measure_frames(benchmark::State& state, DeviceDX11& device, const Frame& frame) {
  // Four untimed frames come first. finish then drains them, so none of their work runs in the
  // first timed frame.
  for (int warm = 0; warm < 4; ++warm) frame();
  finish(device);
  double cpu = 0.0;
  for (auto _ : state) {
    const double start = thread_cpu_ms();
    // finish lies inside the reading, so the main thread's CPU while waiting on the worker and GPU
    // counts toward main_cpu_ms.
    frame();
    finish(device);
    cpu += thread_cpu_ms() - start;
  }
  state.counters["main_cpu_ms"] = cpu / static_cast<double>(state.iterations());
}

void BM_SceneFrame(benchmark::State& state) {
  std::unique_ptr<Device> owner = create_device();
  DeviceDX11& device = dynamic_cast<DeviceDX11&>(*owner);
  RenderBackend backend(device);
  MaterialManager materials;
  // One material and one cube are shared by all 200 meshes, as in the direct baseline.
  Material* material = create_default_material(materials, "Default");
  auto mesh = create_cube(*device.create_immediate_context(), {1.0f, 1.0f, 1.0f}, {2, 2, 2});
  std::vector<Camera*> cameras;
  for (int c = 0; c < kCameras; ++c) {
    Camera& camera = backend.cam_service().create().second;
    place_camera(camera, c);
    cameras.push_back(&camera);
  }
  for (int s = 0; s < kScreens; ++s) {
    Screen& screen = backend.screen_service().create().second;
    screen.size = {static_cast<float>(kCameraSize.width), static_cast<float>(kCameraSize.height)};
    screen.type = 0;
    TransformPipe& pipe = backend.transform_service().create().second;
    // Each of the three pipes links camera s % 2 to its own screen.
    pipe.set_camera(*cameras[static_cast<std::size_t>(s % kCameras)]);
    pipe.set_screen(screen);
  }
  const auto frame = [&] {
    // Every frame re-records material, instance and mesh commands for all 200 meshes, in that
    // order, before render_frame consumes them.
    for (int m = 0; m < kMeshes; ++m) {
      backend.material_commands(*material);
      backend.add_instance_commands(instance_of(m));
      backend.add_mesh_commands(mesh);
    }
    backend.render_frame();
  };
  measure_frames(state, device, frame);
}
BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same passes, draws, block writes and copies made by hand.
void BM_DirectFrame(benchmark::State& state) {
  std::unique_ptr<Device> owner = create_device();
  DeviceDX11& device = dynamic_cast<DeviceDX11&>(*owner);
  auto immediate = device.create_immediate_context();
  auto loader =
      shader_loader::create_file_shader_loader(k5::paths::executable_folder() + "/resources/materials.json", device);
  auto shaders = std::make_shared<ShaderResources>(loader);
  PipelineResources pipelines(device, shaders);
  // One pipeline at camera size serves both cameras' passes.
  auto pipeline = pipelines.get_or_create("Custom Color", kCameraSize);
  auto mesh = create_cube(*immediate, {1.0f, 1.0f, 1.0f}, {2, 2, 2});
  auto passes = device.create_render_pass_system();

  const auto make = [&](const char* name, const utils::PixelFormat& format) {
    TextureDesc desc;
    desc.meta = utils::ImageMetaData(kCameraSize, format);
    return immediate->create_texture(name, desc, false);
  };
  // Per camera: its targets, two descriptor sets and its pass. The pass is kept here so it stays
  // alive after the frame lambda returns, until the next frame replaces it.
  struct CameraTargets {
    Camera camera;
    std::shared_ptr<Texture> colour;
    std::shared_ptr<Texture> depth;
    std::shared_ptr<IDescriptorSet> vertex_set;
    std::shared_ptr<IDescriptorSet> pixel_set;
    std::shared_ptr<IRenderPass> pass;
  };
  std::vector<CameraTargets> cameras(kCameras);
  for (int c = 0; c < kCameras; ++c) {
    CameraTargets& target = cameras[static_cast<std::size_t>(c)];
    place_camera(target.camera, c);
    target.colour = make("colour", utils::pix::RGBA8);
    target.depth = make("depth", utils::pix::Depth24Stencil8);
    target.vertex_set = immediate->create_descriptor_set();
    target.pixel_set = immediate->create_descriptor_set();
    target.vertex_set->set_use_binding_index(false);
    target.pixel_set->set_use_binding_index(false);
    target.vertex_set->set_stages({0});
    target.pixel_set->set_stages({1});
    const std::array<std::int32_t, 3> flags{0, 1, 0};
    // Block 5 of the pixel set is written once here, not per frame.
    target.pixel_set->set_block_data(5, flags.data(), sizeof(flags));
  }
  struct PipeTargets {
    std::shared_ptr<Texture> colour;
    std::shared_ptr<Texture> depth;
    std::shared_ptr<Texture> screen;
    std::unique_ptr<tex_utils::TextureCopyPass> colour_copy;
    std::unique_ptr<tex_utils::TextureCopyPass> depth_copy;
  };
  std::vector<PipeTargets> pipes;
  for (int s = 0; s < kScreens; ++s) {
    // Each pipe has two copy passes, so its colour and depth copies can be waited on separately.
    pipes.push_back({make("pipe colour", utils::pix::RGBA8), make("pipe depth", utils::pix::Depth24Stencil8),
                     make("screen", utils::pix::RGBA8), tex_utils::TextureCopyPass::create(device),
                     tex_utils::TextureCopyPass::create(device)});
  }
  RenderPassConfig config;
  config.clear_colour = std::array<float, 4>{0, 0, 0, 0};
  config.clear_depth = 1.0;
  const glm::vec4 ambient(0.1f, 0.1f, 0.1f, 1.0f);

  const auto frame = [&] {
    // In submission order, screens copy first, pipes second and cameras draw last. Each copy
    // therefore reads what a later step wrote in an earlier frame.
    for (PipeTargets& pipe : pipes) {
      auto context = device.create_deferred_context();
      context->begin();
      context->copy_texture(ImageView{pipe.colour.get(), 0}, ImageView{pipe.screen.get(), 0});
      context->end();
      // Not waited on here; finish in measure_frames waits for it.
      context->submit();
    }
    for (int s = 0; s < kScreens; ++s) {
      PipeTargets& pipe = pipes[static_cast<std::size_t>(s)];
      CameraTargets& camera = cameras[static_cast<std::size_t>(s % kCameras)];
      // A copy pass is reused each frame, so its previous copy must be finished before the next
      // one is issued.
      pipe.colour_copy->wait();
      pipe.depth_copy->wait();
      pipe.colour_copy->copy(camera.colour, pipe.colour);
      pipe.depth_copy->copy(camera.depth, pipe.depth);
    }
    for (CameraTargets& camera : cameras) {
      const glm::mat4 projection = pass_projection(kCameraSize.width, kCameraSize.height);
      auto body = [&](IDeviceContext<1>& context) {
        camera.vertex_set->attach_context(context);
        camera.pixel_set->attach_context(context);
        context.bind_descriptor_set(0, camera.pixel_set);
        // The pixel set is bound at slot 0 and the vertex set at slot 2.
        context.bind_descriptor_set(2, camera.vertex_set);
        for (int m = 0; m < kMeshes; ++m) {
          // Unlike the passes benchmark's baseline, this computes the ambient write and the clip
          // matrix for each mesh inside the draw loop, matching the work the back end does per
          // draw.
          camera.pixel_set->set_block_data(0, &ambient, sizeof(ambient));
          const glm::mat4 clip = projection * model_view_matrix(instance_of(m), camera.camera);
          camera.vertex_set->set_block_data(0, &clip, sizeof(clip));
          context.draw_mesh(mesh->mesh->id);
        }
        camera.vertex_set->detach_context();
        camera.pixel_set->detach_context();
      };
      // Assigning the new pass releases the previous frame's pass for this camera.
      camera.pass =
          passes->create_pass("Direct", body, pipeline, RenderPassTargets{{camera.colour}, camera.depth}, config);
      camera.pass->execute();
    }
  };
  measure_frames(state, device, frame);
}
BENCHMARK(BM_DirectFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corvan::backend
