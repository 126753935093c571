// One engine frame of 1,000 drawable objects (transform, cube mesh, material)
// seen by one camera through a pipe to a texture screen: the four frame
// systems with the render synchronisation, against the same draws handed to
// the render back end directly (the floor the engine adds its scene walk,
// component lookups and world transforms to). Reports main-thread CPU per
// frame and the allocations the main thread makes per frame.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <new>
#include <vector>

#include "backend/device/texture_manager.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/scene/material.hpp"
#include "backend/scene/material_manager.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "backend/scene/render_backend.hpp"
#include "engine/actions/action_component.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/pipe_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/scene/backend_slot.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/system_manager.hpp"
#include "engine/systems/frame_systems.hpp"
#include "engine/systems/render_system_impl.hpp"

// Allocations of the thread that measures (the main thread).
#include "tests/support/thread_allocations.hpp"

namespace corvan::engine {
namespace {

constexpr int kObjects = 1000;
constexpr std::uint32_t kView = 64;

struct World {
  World() {
    if (chdir(CORVAN_PROGRAM_FOLDER) != 0) std::abort();
    auto root = backend::create_backend();
    set_backend(root);
    scene = std::make_unique<Scene>(std::weak_ptr<scene_::IObjObserver>());
    systems->add_system(std::make_unique<RenderSystem>(*scene));
    systems->add_system(std::make_unique<CustomUpdateSystem>(*scene));
    systems->add_system(std::make_unique<InputPollSystem>());
    systems->add_system(std::make_unique<ActionSystem>(*scene));

    auto context = get_backend()->device()->create_immediate_context();
    mesh = backend::create_cube(*context, {0.1f, 0.1f, 0.1f}, {1, 1, 1});
    for (int i = 0; i < 4; ++i) {
      auto* material = backend::create_default_material(get_backend()->material_manager(), "bench");
      material->set_ambient({0.25f * static_cast<float>(i), 0.5f, 1.0f, 1.0f});
      materials.push_back(material);
    }
    auto camera = std::make_shared<CameraComponent>(kView, kView);
    screen = std::make_shared<ScreenComponent>(static_cast<float>(kView), static_cast<float>(kView));
    auto holder = scene->create_obj();
    holder->add_component(camera);
    holder->add_component<TranslationComponent>();
    holder->add_component(std::make_shared<PipeComponent>(camera, screen));
    scene->add_obj(holder, nullptr);

    // Groups of ten under a parent each, so world transforms go through a chain.
    for (int g = 0; g < kObjects / 10; ++g) {
      auto group = scene->create_obj();
      group->add_component<TranslationComponent>()->translate = {0.0f, 0.0f, 8.0f};
      scene->add_obj(group, nullptr);
      for (int i = 0; i < 10; ++i) {
        const int n = g * 10 + i;
        auto object = scene->create_obj();
        object->add_component<GraphicsComponent>();
        object->add_component<MaterialComponent>()->materials().push_back(materials[n % materials.size()]);
        object->add_component<MeshComponent>()->meshes->push_back(mesh);
        auto transform = object->add_component<TranslationComponent>();
        transform->translate = {static_cast<float>(n % 40) * 0.2f - 4.0f, static_cast<float>(n / 40) * 0.2f - 2.5f,
                                0.0f};
        transform->rotate = {0.1f * static_cast<float>(i), 0.2f, 0.0f};
        scene->add_obj(object, group);
      }
    }
    systems->get_system<InputPollSystem>()->init();
    systems->get_system<CustomUpdateSystem>()->init();
    systems->get_system<RenderSystem>()->init();
    systems->get_system<ActionSystem>()->init();
  }
  ~World() {
    systems.reset();
    scene.reset();
    screen.reset();
    mesh.reset();
    reset_backend();
  }

  void engine_frame() {
    systems->get_system<InputPollSystem>()->update();
    systems->get_system<CustomUpdateSystem>()->update();
    systems->get_system<RenderSystem>()->update();
    systems->get_system<ActionSystem>()->update();
  }

  // The same draws straight into the back end: what the engine computes
  // every frame is computed once here.
  void direct_frame(const std::vector<backend::Instance>& instances) {
    auto& render = get_backend()->render_backend();
    for (int n = 0; n < kObjects; ++n) {
      render.material_commands(*materials[static_cast<std::size_t>(n) % materials.size()]);
      render.add_instance_commands(instances[static_cast<std::size_t>(n)]);
      render.add_mesh_commands(mesh);
    }
    render.render_frame();
  }

  // Lets the device finish what was submitted, so frames do not pile up.
  void settle() {
    if (const auto texture = screen->get_texture()) {
      auto context = get_backend()->device()->create_immediate_context();
      context->read_sub_texture(texture->levels.at(0).view, {0, 0, 0}, 1, 1, 1);
    }
  }

  std::vector<backend::Instance> instances() const {
    std::vector<backend::Instance> out;
    auto& list = systems->get_system<RenderSystem>()->impl().objects().list();
    for (const auto& object : list) {
      const auto world = object->get_component<TranslationComponent>()->get_world_transform();
      const glm::quat q(world->rotate);
      out.push_back({{world->translate.x, world->translate.y, world->translate.z},
                     {world->scale.x, world->scale.y, world->scale.z},
                     {q.x, q.y, q.z, q.w}});
    }
    return out;
  }

  std::unique_ptr<Scene> scene;
  std::unique_ptr<SystemManager> systems = std::make_unique<SystemManager>();
  std::shared_ptr<ScreenComponent> screen;
  std::shared_ptr<backend::MeshWrapper> mesh;
  std::vector<backend::Material*> materials;
};

World& world() {
  static World instance;
  return instance;
}

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// Main-thread CPU time and allocations of one call.
struct Sample {
  double seconds;
  std::uint64_t allocations;
};
template <class Work>
Sample measure(Work&& work) {
  double seconds = 0.0;
  const std::size_t allocations = test::thread_allocations::of([&] {
    const double start = thread_cpu_seconds();
    work();
    seconds = thread_cpu_seconds() - start;
  });
  return {seconds, allocations};
}

// Runs the engine's work and the direct baseline alternately, each followed
// by `after` (untimed); reports both CPU times, their ratio (of the means and
// of the medians) and the allocations per frame of each.
template <class Engine, class Direct, class After>
void compare(benchmark::State& state, Engine&& engine, Direct&& direct, After&& after) {
  double engine_total = 0, direct_total = 0;
  std::uint64_t engine_allocs = 0, direct_allocs = 0;
  std::vector<double> engine_times, direct_times;
  for (auto _ : state) {
    const Sample e = measure(engine);
    after();
    const Sample d = measure(direct);
    after();
    engine_total += e.seconds;
    direct_total += d.seconds;
    engine_allocs += e.allocations;
    direct_allocs += d.allocations;
    engine_times.push_back(e.seconds);
    direct_times.push_back(d.seconds);
    state.SetIterationTime(e.seconds);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["engine_cpu_ms"] = engine_total / n * 1e3;
  state.counters["direct_cpu_ms"] = direct_total / n * 1e3;
  state.counters["ratio"] = direct_total > 0 ? engine_total / direct_total : 0;
  state.counters["median_ratio"] = median(direct_times) > 0 ? median(engine_times) / median(direct_times) : 0;
  state.counters["engine_allocs"] = static_cast<double>(engine_allocs) / n;
  state.counters["direct_allocs"] = static_cast<double>(direct_allocs) / n;
}

// A whole frame: the four systems (the render system ends with the back
// end's frame) against the direct hand-over and the back end's frame.
void BM_EngineFrame(benchmark::State& state) {
  World& w = world();
  for (int i = 0; i < 20; ++i) w.engine_frame();  // past the first queries
  w.settle();
  const auto instances = w.instances();
  compare(
      state, [&] { w.engine_frame(); }, [&] { w.direct_frame(instances); }, [&] { w.settle(); });
}
BENCHMARK(BM_EngineFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

// The engine's own part: systems and render synchronisation up to, not
// including, the back end's frame, against handing the same draws over
// directly. The back end's frame runs untimed after each.
void BM_EngineSync(benchmark::State& state) {
  World& w = world();
  auto& impl = w.systems->get_system<RenderSystem>()->impl();
  auto& render = get_backend()->render_backend();
  const auto instances = w.instances();
  const auto sync = [&] {
    w.systems->get_system<InputPollSystem>()->update();
    w.systems->get_system<CustomUpdateSystem>()->update();
    impl.objects().update();
    impl.cameras().update();
    impl.screens().update();
    impl.lights().update();
    w.systems->get_system<ActionSystem>()->update();
  };
  const auto direct = [&] {
    for (int n = 0; n < kObjects; ++n) {
      render.material_commands(*w.materials[static_cast<std::size_t>(n) % w.materials.size()]);
      render.add_instance_commands(instances[static_cast<std::size_t>(n)]);
      render.add_mesh_commands(w.mesh);
    }
  };
  compare(state, sync, direct, [&] {
    render.render_frame();
    w.settle();
  });
}
BENCHMARK(BM_EngineSync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

// The world matrix of an object at the foot of a chain of state.range(0)
// objects, each under the one before with a transform of its own: the walk
// up the chain every drawn object takes each frame. Reports its time and
// the allocations it makes (none while the chain is short).
void BM_WorldMatrix(benchmark::State& state) {
  Scene scene{std::weak_ptr<scene_::IObjObserver>()};
  std::vector<std::shared_ptr<IGameObject>> chain;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    auto object = scene.create_obj();
    object->add_component<TranslationComponent>()->translate = {1.0f, 0.5f, 0.25f};
    if (!chain.empty()) scene.add_obj(object, chain.back());
    chain.push_back(object);
  }
  const auto foot = chain.back()->get_component<TranslationComponent>();
  std::size_t allocations = 0;
  for (auto _ : state) {
    allocations += test::thread_allocations::of([&] { benchmark::DoNotOptimize(foot->get_world_matrix()); });
  }
  state.counters["allocs_per_call"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WorldMatrix)->Arg(1)->Arg(4)->Arg(16)->Arg(64);

}  // namespace
}  // namespace corvan::engine
