// One camera's material pass per frame (ambient, one spot light, the sky box)
// at 800 x 600 over 200 meshes, each with its own material and transform.
// The baseline draws the same meshes with the same pipelines through bare
// render passes: matrices computed once, one block write and one draw per
// mesh, no command-list walk and no material changes.
#include <benchmark/benchmark.h>
#include <time.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backend/graph/descriptor_set.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/render_pass.hpp"
#include "backend/graph/shader_loader.hpp"
#include "backend/passes/material_pass.hpp"
#include "backend/passes/pass_matrices.hpp"
#include "backend/passes/phong_light_binder.hpp"
#include "platform/testing_d3d.hpp"

namespace corvan::backend {
namespace {

using platform::testing::finish_device;

// The 20 x 10 grid gives the 200 meshes, 2 units apart: column - 10 and row - 5 are doubled, so x
// runs from -20 to 18 and y from -10 to 8.
constexpr int kColumns = 20;
constexpr int kRows = 10;
constexpr utils::ImgSize kSize{800, 600};

// Processor time of the calling thread alone, in milliseconds (seconds times 1000 plus nanoseconds
// over a million), so work done on the device's worker thread or the GPU is not counted.
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Built once through scene() and shared by both benchmarks, so the device, pipelines and command
// list are created outside every timed loop.
struct Scene {
  std::unique_ptr<Device> owner = create_device();
  DeviceDX11& device = dynamic_cast<DeviceDX11&>(*owner);
  std::shared_ptr<IDeviceContext<0>> immediate = device.create_immediate_context();
  std::unique_ptr<shader_loader::IShaderLoader> loader =
      shader_loader::create_file_shader_loader(CORVAN_PROGRAM_DIR "/resources/materials.json", device);
  std::map<std::string, std::shared_ptr<GraphicsPipeline>, std::less<>> pipelines;
  // Looks a pipeline up by name alone, ignoring the size. An unknown name gives nullptr rather
  // than throwing. std::less<> lets a string_view be looked up without building a std::string.
  PipelineSource source = [this](std::string_view name, const utils::ImgSize&) {
    auto found = pipelines.find(name);
    return found == pipelines.end() ? nullptr : found->second;
  };
  std::shared_ptr<Mesh> cube = make_cube_mesh(device);
  std::vector<Instance> instances;
  std::shared_ptr<CommandList> commands = std::make_shared<CommandList>();
  std::shared_ptr<Texture> environment;
  Camera camera;
  MaterialPass::LightLists lights;

  Scene() {
    // Each of the three shaders gets one pipeline fixed at 800 x 600. The loader's entry is used
    // directly, so each name must be present in materials.json.
    for (const char* name : {"Custom Color", "Phong Spot", "Env Map"}) {
      auto entry = loader->find_shader(name);
      PipelineDesc desc;
      desc.attributes = entry->attributes;
      desc.viewports = {Viewport{0, 0, 800, 600, 0.0f, 1.0f}};
      desc.shader = entry->shader;
      pipelines.emplace(name, immediate->create_pipeline(desc));
    }
    // Each mesh adds a material, an instance and a mesh to the command list, in that order. The
    // ambient green is 0.05 * row and the blue 0.02 * column, e.g. row 3, column 10 gives 0.15 and
    // 0.2, so no two meshes share a material.
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        cmd_list::Material material;
        material.ambient = {0.1f, 0.05f * static_cast<float>(row), 0.02f * static_cast<float>(column), 1.0f};
        material.diffuse = {0.6f, 0.6f, 0.6f, 1.0f};
        material.specular = {0.3f, 0.3f, 0.3f, 1.0f};
        material.shineness = 16.0f;
        commands->add_material(std::move(material));
        Instance instance;
        instance.translation = {2.0f * static_cast<float>(column - kColumns / 2),
                                2.0f * static_cast<float>(row - kRows / 2), 0.0f};
        instance.scale = {0.6f, 0.6f, 0.6f};
        instance.rotation = {0.0f, 0.38268343f, 0.0f, 0.92387953f};
        // The instances are also kept outside the command list, so the bare baseline can compute
        // the same transforms itself.
        instances.push_back(instance);
        commands->add_instance(instance);
        commands->add_mesh(cmd_list::Mesh{cube, false});
      }
    }
    TextureDesc desc;
    desc.meta = utils::ImageMetaData({64, 64}, utils::pix::RGBA8);
    desc.target = texture::target_type::cube_map;
    environment = immediate->create_texture("environment", desc, false);
    std::vector<utils::Image<>> faces;
    // Byte b of face i is 40 * i + b % 4, e.g. face 2 repeats 80, 81, 82, 83, so the six faces of
    // the cube map differ.
    for (int i = 0; i < 6; ++i) {
      utils::Image<> face({64, 64}, utils::pix::RGBA8);
      for (std::size_t b = 0; b < face.data.size(); ++b) face.data[b] = static_cast<std::uint8_t>(40 * i + b % 4);
      faces.push_back(std::move(face));
    }
    immediate->update_cube_texture(environment, faces);

    // The camera is 30 units in front of the grid plane z = 0, and the spot light is halfway
    // between them, pointing along +z.
    camera.position = {0.0f, 0.0f, -30.0f};
    camera.dimension = kSize;
    camera.id = 1;
    PhongSpotLight::SpotLight spot;
    spot.position = {0.0f, 0.0f, -15.0f, 1.0f};
    spot.direction = {0.0f, 0.0f, 1.0f, 1.0f};
    spot.color = {1.0f, 1.0f, 1.0f, 1.0f};
    spot.intensity = 4.0f;
    spot.cutoff = 30.0f;
    spot.outer_cutoff = 40.0f;
    spot.constant_factor = 0.1f;
    spot.linear_factor = 0.1f;
    lights.spot_lights.push_back(spot);
  }
};

Scene& scene() {
  static Scene instance;
  return instance;
}

void BM_MaterialPassFrame(benchmark::State& state) {
  Scene& s = scene();
  // The pass takes the Scene's pipeline source, so it draws with the pipelines built in the
  // constructor.
  MaterialPass pass(s.device, s.source);
  double cpu = 0.0;
  for (auto _ : state) {
    const double start = thread_cpu_ms();
    // Argument 0 chooses the spot light or an empty light list, and argument 1 the environment or
    // nullptr. Only the main thread's CPU for recording is added to cpu.
    pass.record(s.camera, s.commands, state.range(0) ? s.lights : MaterialPass::LightLists{},
                state.range(1) ? s.environment : nullptr);
    benchmark::DoNotOptimize(pass.get_outputs());
    cpu += thread_cpu_ms() - start;
    // The GPU wait comes after the CPU reading, so it counts toward real time but not toward
    // main_cpu_ms.
    finish_device(s.device.d3d_device());
  }
  // Mean main-thread CPU per frame, e.g. 300 ms over 100 iterations reports 3.
  state.counters["main_cpu_ms"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
}
// Arguments: with the spot light, with the sky box. {1, 1} is the full frame.
BENCHMARK(BM_MaterialPassFrame)
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same meshes in three bare passes with fixed blocks: the GPU work of the
// frame without the passes' own bookkeeping.
void BM_BarePassesFrame(benchmark::State& state) {
  Scene& s = scene();
  auto system = s.device.create_render_pass_system();
  // Two sets with binding indices off: vertex set for stage 0, pixel set for stage 1. The pixel
  // block holds one colour for every mesh instead of per-mesh materials.
  auto vertex_set = s.immediate->create_descriptor_set();
  vertex_set->set_use_binding_index(false);
  vertex_set->set_stages({0});
  auto pixel_set = s.immediate->create_descriptor_set();
  pixel_set->set_use_binding_index(false);
  pixel_set->set_stages({1});
  const glm::vec4 colour(0.1f, 0.2f, 0.3f, 1.0f);
  pixel_set->set_block_data(0, &colour, sizeof(colour));
  // The light shaders read four matrices; the ambient shader the first.
  std::vector<LightTransforms> transforms;
  // Computed once before timing: per instance the clip matrix projection * view * model, the
  // model-view, the model and the inverse transpose of the model.
  const glm::mat4 projection = pass_projection(kSize.width, kSize.height);
  for (const Instance& instance : s.instances) {
    const glm::mat4 model = model_matrix(instance);
    const glm::mat4 model_view = camera_view(s.camera) * model;
    transforms.push_back({projection * model_view, model_view, model, glm::inverse(glm::transpose(model))});
  }
  // Block 0 holds the first mesh's transforms before any pass runs. The sky pass never writes the
  // block, so it draws with whatever the block last received.
  vertex_set->set_block_data(0, &transforms.front(), sizeof(LightTransforms));

  RenderPassTargets targets;
  TextureDesc desc;
  desc.meta = utils::ImageMetaData(kSize, utils::pix::RGBA8);
  targets.colours = {s.immediate->create_texture("bare colour", desc, false)};
  desc.meta = utils::ImageMetaData(kSize, utils::pix::Depth24Stencil8);
  targets.depth = s.immediate->create_texture("bare depth", desc, false);
  RenderPassConfig clear;
  clear.clear_colour = std::array<float, 4>{0, 0, 0, 0};
  clear.clear_depth = 1.0;
  // Blend factors are all one, so the light pass adds to what the ambient pass wrote. It uses an
  // equal comparison.
  RenderPassConfig add;
  add.blend =
      PassBlend{true, BlendFactor::one, BlendFactor::one, BlendFactor::one, BlendFactor::one, CompareOp::equal, true};
  // Shared by the ambient and light passes. Attaching the vertex set to the pass's context lets
  // each per-mesh block write take effect before that mesh's draw. The set is detached again at
  // the end. The body captures by reference, so the sets and transforms must outlive the passes;
  // the waits below ensure this.
  auto body = [&](IDeviceContext<1>& context) {
    vertex_set->attach_context(context);
    context.bind_descriptor_set(0, pixel_set);
    context.bind_descriptor_set(0, vertex_set);
    for (const LightTransforms& transform : transforms) {
      vertex_set->set_block_data(0, &transform, sizeof(LightTransforms));
      context.draw_mesh(s.cube->id);
    }
    vertex_set->detach_context();
  };
  double cpu = 0.0;
  for (auto _ : state) {
    const double start = thread_cpu_ms();
    // Three passes are created and executed in order on the same targets. The ambient pass clears
    // colour to zero and depth to 1, and the later passes draw over the result.
    auto ambient = system->create_pass("bare ambient", body, s.pipelines.at("Custom Color"), targets, clear);
    ambient->execute();
    auto light = system->create_pass("bare light", body, s.pipelines.at("Phong Spot"), targets, add);
    light->execute();
    auto sky = system->create_pass(
        "bare sky",
        [&](IDeviceContext<1>& context) {
          // The sky binds only the vertex set and draws one cube with the environment pipeline.
          // Its default config clears nothing.
          context.bind_descriptor_set(0, vertex_set);
          context.draw_mesh(s.cube->id);
        },
        s.pipelines.at("Env Map"), targets, RenderPassConfig{});
    sky->execute();
    // All three waits fall inside the CPU reading, so main_cpu_ms includes whatever processor time
    // the main thread spends in them.
    ambient->wait();
    light->wait();
    sky->wait();
    cpu += thread_cpu_ms() - start;
    finish_device(s.device.d3d_device());
  }
  state.counters["main_cpu_ms"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_BarePassesFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corvan::backend
