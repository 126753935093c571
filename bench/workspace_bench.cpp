// Saving and loading a workspace of 1,000 objects (transform, mesh, material,
// graphics; ten meshes, fifty materials each with its own 512 x 512 texture
// and sampler, a light on every tenth object) against the least the same
// files take: for a save, reading the textures back, encoding them as PNG and
// writing the same JSON bytes; for a load, parsing the same JSON files,
// decoding the PNGs and uploading them into new textures. Reports the time of
// each and the ratio, and the peak of the heap above where it started.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <vector>

#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/scene/material.hpp"
#include "backend/scene/material_manager.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "backend/scene/render_backend.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/light_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/scene/backend_slot.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/file_io.hpp"
#include "foundation/image_files.hpp"
#include "workspace/texture_store.hpp"
#include "workspace/workspace_manager.hpp"

// Live heap bytes and their peak, for every thread.
namespace {
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};

void note_allocation(std::int64_t size) {
  const std::int64_t now = live_bytes.fetch_add(size, std::memory_order_relaxed) + size;
  std::int64_t peak = peak_bytes.load(std::memory_order_relaxed);
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
}  // namespace

// Each block carries its size in front, so deletion can count it.
void* operator new(std::size_t size) {
  auto* block = static_cast<std::size_t*>(std::malloc(size + 16));
  if (!block) throw std::bad_alloc();
  *block = size;
  note_allocation(static_cast<std::int64_t>(size));
  return reinterpret_cast<char*>(block) + 16;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
  if (!p) return;
  auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - 16);
  live_bytes.fetch_sub(static_cast<std::int64_t>(*block), std::memory_order_relaxed);
  std::free(block);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace corvan::k5 {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kObjects = 1000;
constexpr int kTextures = 50;
constexpr int kMeshes = 10;
constexpr std::uint64_t kSide = 512;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The heap's peak above its level when the measure began.
class HeapPeak {
 public:
  HeapPeak() : start_(live_bytes.load()) { peak_bytes.store(start_); }
  double megabytes() const { return static_cast<double>(peak_bytes.load() - start_) / (1024.0 * 1024.0); }

 private:
  std::int64_t start_;
};

struct World {
  World() {
    if (chdir(CORVAN_PROGRAM_FOLDER) != 0) std::abort();
    auto root = backend::create_backend();
    engine::set_backend(root);
    scene = std::make_unique<engine::Scene>(std::weak_ptr<engine::scene_::IObjObserver>());
    workspace = std::make_unique<WorkspaceManager>([this]() -> engine::Scene& { return *scene; },
                                                   &engine::get_backend()->material_manager(), &device(), nullptr);
    auto context = device().create_immediate_context();
    std::vector<std::shared_ptr<backend::MeshWrapper>> meshes;
    for (int i = 0; i < kMeshes; ++i) {
      meshes.push_back(i % 2 ? backend::create_sphere(*context, 0.5, 16 + i, 8 + i)
                             : backend::create_cube(*context, {1, 1, 1}, {1 + i, 1, 1}));
    }
    std::vector<backend::Material*> materials;
    for (int i = 0; i < kTextures; ++i) {
      utils::Image<> image({kSide, kSide}, utils::pix::RGBA8);
      for (std::size_t p = 0; p < image.data.size(); ++p) {
        image.data[p] = static_cast<std::uint8_t>((p / 4 % kSide) * (i + 1) + (p / 4 / kSide) * 3 + p % 4 * 40);
      }
      backend::TextureDesc desc;
      desc.meta = image.meta;
      auto texture = context->create_texture("texture " + std::to_string(i), desc, false);
      context->update_texture(texture, image);
      backend::Material* material =
          backend::create_default_material(engine::get_backend()->material_manager(), "material " + std::to_string(i));
      material->set_diffuse_texture(texture);
      workspace->create_material_sampler(material, texture);
      materials.push_back(material);
    }
    for (int i = 0; i < kObjects; ++i) {
      auto object = scene->create_obj();
      object->set_name("object " + std::to_string(i));
      auto transform = object->add_component<engine::TranslationComponent>();
      transform->translate = {static_cast<float>(i % 40), static_cast<float>(i / 40), 0.0f};
      object->add_component<engine::MeshComponent>()->meshes->push_back(meshes[i % kMeshes]);
      object->add_component<engine::MaterialComponent>()->materials().push_back(materials[i % kTextures]);
      object->add_component<engine::GraphicsComponent>();
      if (i % 10 == 0) object->add_component<engine::LightComponent>()->set_type(2);
      scene->add_obj(object, nullptr);
    }
  }
  ~World() {
    workspace.reset();
    scene.reset();
    engine::reset_backend();
    fs::remove_all(folder);
  }

  static backend::Device& device() { return *engine::get_backend()->device(); }

  std::unique_ptr<engine::Scene> scene;
  std::unique_ptr<WorkspaceManager> workspace;
  fs::path folder = fs::temp_directory_path() / ("workspace-bench-" + std::to_string(getpid()));
  double save_baseline_ms = 0.0;
  double load_baseline_ms = 0.0;
};

World& world() {
  static World instance;
  return instance;
}

const char* const kJsonFiles[] = {"master.json",   "components.json", "mesh_points.json", "materials.json",
                                  "textures.json", "samplers.json",   "action_tasks.json"};

void BM_SaveBaseline(benchmark::State& state) {
  World& w = world();
  w.workspace->save((w.folder / "saved").string());  // the JSON bytes to write again
  std::vector<std::string> texts;
  for (const char* file : kJsonFiles) texts.push_back(utils::read_text_file((w.folder / "saved" / file).string()));
  fs::create_directories(w.folder / "baseline" / "Textures");
  const auto& textures = w.workspace->texture_store().elements;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto context = w.device().create_immediate_context();
    for (std::size_t i = 0; i < textures.size(); ++i) {
      const auto images = context->read_texture(textures[i]->levels[0].view);
      utils::write_png((w.folder / "baseline" / "Textures" / (std::to_string(i) + ".png")).string(), *images[0]);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) utils::write_file(w.folder / "baseline" / kJsonFiles[i], texts[i]);
    w.save_baseline_ms = ms_since(start);
  }
  state.counters["ms"] = w.save_baseline_ms;
}
BENCHMARK(BM_SaveBaseline)->Iterations(3)->Unit(benchmark::kMillisecond);

// Times one workspace operation and the heap it peaks at, against its baseline.
template <class Operation>
void measure_workspace(benchmark::State& state, Operation&& operation, const double& baseline_ms) {
  double ms = 0.0;
  double peak = 0.0;
  for (auto _ : state) {
    HeapPeak heap;
    const auto start = Clock::now();
    operation();
    ms = ms_since(start);
    peak = heap.megabytes();
  }
  state.counters["ms"] = ms;
  state.counters["peak_heap_MB"] = peak;
  state.counters["ratio_to_baseline"] = ms / baseline_ms;
}

void BM_SaveWorkspace(benchmark::State& state) {
  World& w = world();
  measure_workspace(
      state, [&] { w.workspace->save((w.folder / "saved").string()); }, w.save_baseline_ms);
}
BENCHMARK(BM_SaveWorkspace)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_LoadBaseline(benchmark::State& state) {
  World& w = world();
  const fs::path saved = w.folder / "saved";
  for (auto _ : state) {
    const auto start = Clock::now();
    std::vector<nlohmann::json> documents;
    for (const char* file : kJsonFiles) {
      std::ifstream in(saved / file);
      documents.push_back(nlohmann::json::parse(in));
    }
    auto context = w.device().create_immediate_context();
    std::vector<std::shared_ptr<backend::Texture>> made;
    for (const auto& entry : documents[4]["Textures"]) {
      const utils::Image<> image =
          utils::load_image((saved / "Textures" / entry["Images"][0].get<std::string>()).string());
      backend::TextureDesc desc;
      desc.meta = image.meta;
      made.push_back(context->create_texture("baseline", desc, false));
      context->update_texture(made.back(), image);
    }
    w.load_baseline_ms = ms_since(start);
  }
  state.counters["ms"] = w.load_baseline_ms;
}
BENCHMARK(BM_LoadBaseline)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_LoadWorkspace(benchmark::State& state) {
  World& w = world();
  measure_workspace(
      state, [&] { w.workspace->load((w.folder / "saved").string()); }, w.load_baseline_ms);
  state.counters["objects"] = static_cast<double>(w.scene->roots.size());
}
BENCHMARK(BM_LoadWorkspace)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvan::k5
