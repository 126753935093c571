// Saving and loading a workspace of 1,000 objects (transform, mesh, material,
// graphics; ten meshes, fifty materials each with its own 512 x 512 texture
// and sampler, a light on every tenth object) against the least the same
// files take: for a save, reading the textures back, encoding them as PNG and
// writing the same JSON bytes; for a load, parsing the same JSON files,
// decoding the PNGs and uploading them into new textures. Reports the time of
// each and the ratio, and the peak of the heap above where it started.
//
// Then how a save and a load grow with the scene: scenes of spheres as the
// editor adds them (each its own 32 x 16 mesh, whose vertex lists make
// mesh_points.json the largest document a workspace has), saved and loaded
// into a new scene, with the time, the document sizes, and the peaks of the
// heap and of the resident memory; and how the load's time divides between
// reading mesh_points.json, parsing it and building the meshes. Then sets
// received from elsewhere with documents of the shapes that take the most
// memory for their text, sound or broken at their end, with textures of the
// largest size, with a mesh whose tangents the load works out, and with
// animation tasks whose tables are of the largest size, loaded or refused
// within the load's budget; a presenter's set of thirty camera photographs
// and three video textures, saved and loaded, and a set of photographs
// loaded five times into one editor; and sets of objects with a transform
// and a mesh component each, with what their load is charged beside what it
// takes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/graph/worker_executor.hpp"
#include "backend/scene/material.hpp"
#include "backend/scene/material_manager.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "backend/scene/render_backend.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/light_component.hpp"
#include "engine/components/pipe_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/scene/backend_slot.hpp"
#include "engine/scene/scene.hpp"
#include "engine/systems/frame_systems.hpp"
#include "foundation/file_io.hpp"
#include "foundation/image_files.hpp"
#include "foundation/json_file.hpp"
#include "platform/testing_d3d.hpp"
#include "workspace/material_store.hpp"
#include "workspace/mesh_store.hpp"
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

// ------------------------------------------------ growing scenes of spheres

constexpr double kMiB = 1024.0 * 1024.0;

// A field of /proc/self/status in bytes ("VmRSS:", "VmHWM:"); -1 when absent.
std::int64_t status_bytes(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  std::int64_t bytes = -1;
  const std::size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, field, length) == 0) {
      bytes = std::strtoll(line + length, nullptr, 10) * 1024;
      break;
    }
  }
  std::fclose(status);
  return bytes;
}

// The resident set's peak above its level when the measure began. The
// software renderer keeps vertex buffers in memory it takes with malloc, which
// the counted operator new never sees, so only the process's own size tells a
// load's whole cost. ru_maxrss cannot be lowered again, so the kernel's
// high-water mark is reset instead; where it may not be, a thread samples the
// resident size. The counted operator new puts 16 bytes in front of every
// block, and a parsed document is millions of small blocks: these figures run
// about a tenth above what the program itself takes.
class ResidentPeak {
 public:
  ResidentPeak() {
    // Freed heap pages are handed back first: the allocator reusing them
    // would not show in the resident size.
    malloc_trim(0);
    start_ = status_bytes("VmRSS:");
    const int fd = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    resettable_ = fd >= 0 && write(fd, "5", 1) == 1;
    if (fd >= 0) close(fd);
    if (!resettable_) {
      sampled_.store(start_);
      sampler_ = std::thread([this] {
        while (!stop_.load()) {
          const std::int64_t now = status_bytes("VmRSS:");
          if (now > sampled_.load()) sampled_.store(now);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
    }
  }
  ~ResidentPeak() { stop(); }
  ResidentPeak(const ResidentPeak&) = delete;
  ResidentPeak& operator=(const ResidentPeak&) = delete;

  // The peak above the start, in MiB; it ends a sampled measure.
  double megabytes() {
    stop();
    const std::int64_t peak = resettable_ ? status_bytes("VmHWM:") : sampled_.load();
    return static_cast<double>(peak - start_) / kMiB;
  }
  double start_megabytes() const { return static_cast<double>(start_) / kMiB; }

 private:
  void stop() {
    stop_.store(true);
    if (sampler_.joinable()) sampler_.join();
  }

  std::int64_t start_ = 0;
  bool resettable_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> sampled_{0};
  std::thread sampler_;
};

// One operation's time and peaks.
struct Measured {
  double ms = 0.0;
  double peak_heap_mb = 0.0;
  double peak_resident_mb = 0.0;
};

template <class Operation>
Measured measure(Operation&& operation) {
  ResidentPeak resident;
  HeapPeak heap;
  const auto start = Clock::now();
  operation();
  Measured measured;
  measured.ms = ms_since(start);
  measured.peak_heap_mb = heap.megabytes();
  measured.peak_resident_mb = resident.megabytes();
  return measured;
}

// The back end the sphere scenes draw on: the one the workspace of 1,000
// objects made when its benchmarks ran, else one of their own, which goes
// before the program's other statics as that workspace's does.
struct OwnBackend {
  OwnBackend() {
    if (chdir(CORVAN_PROGRAM_FOLDER) != 0) std::abort();
    auto root = backend::create_backend();
    engine::set_backend(root);
  }
  ~OwnBackend() { engine::reset_backend(); }
};

void ensure_backend() {
  if (engine::get_backend()) return;
  static OwnBackend own;
}

// A scene of the editor's own making and the workspace manager over it.
struct EditorScene {
  EditorScene()
      : scene(std::make_unique<engine::Scene>(std::weak_ptr<engine::scene_::IObjObserver>())),
        workspace(std::make_unique<WorkspaceManager>([this]() -> engine::Scene& { return *scene; },
                                                     &engine::get_backend()->material_manager(),
                                                     engine::get_backend()->device(), nullptr)) {}
  ~EditorScene() {
    workspace.reset();
    scene.reset();
  }
  EditorScene(const EditorScene&) = delete;
  EditorScene& operator=(const EditorScene&) = delete;

  // Spheres as the editor's "add sphere" makes them: a mesh of their own, the
  // components in the editor's order, the one default material for all.
  void add_spheres(int count) {
    backend::Material* material =
        backend::create_default_material(engine::get_backend()->material_manager(), "Default");
    for (int i = 0; i < count; ++i) {
      auto object = scene->create_obj();
      object->set_name("Sphere");
      auto context = engine::get_backend()->device()->create_immediate_context();
      auto mesh = backend::create_sphere(*context, 0.5, 32, 16);
      mesh->mesh->name = "Sphere";
      object->add_component<engine::MeshComponent>()->meshes->push_back(mesh);
      object->add_component<engine::TranslationComponent>();
      object->add_component<engine::GraphicsComponent>();
      object->add_component<engine::MaterialComponent>()->materials().push_back(material);
      scene->add_obj(object, nullptr);
    }
  }

  std::unique_ptr<engine::Scene> scene;
  std::unique_ptr<WorkspaceManager> workspace;
};

// The saved folder goes however the benchmark ends: one of the temporary
// folder's, named for the benchmark's case and the process.
struct ScratchFolder {
  explicit ScratchFolder(const std::string& name)
      : path(fs::temp_directory_path() / ("workspace-bench-" + name + "-" + std::to_string(getpid()))) {
    fs::remove_all(path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  fs::path path;
};

std::uint64_t folder_bytes(const fs::path& folder) {
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return bytes;
}

// Builds a scene of state.range(0) spheres, saves it, frees it, and loads the
// folder into a new scene, as an editor just started would open it. Each
// scene is gone before the next size begins.
void BM_SpheresSaveLoad(benchmark::State& state) {
  ensure_backend();
  const int spheres = static_cast<int>(state.range(0));
  ScratchFolder folder("spheres-" + std::to_string(spheres));
  const fs::path points = folder.path / "mesh_points.json";
  Measured build, save, load;
  double start_resident_mb = 0.0;
  std::size_t loaded_objects = 0;
  for (auto _ : state) {
    {
      EditorScene made;
      start_resident_mb = ResidentPeak().start_megabytes();
      build = measure([&] { made.add_spheres(spheres); });
      save = measure([&] { made.workspace->save(folder.path.string()); });
    }
    EditorScene opened;
    load = measure([&] { opened.workspace->load(folder.path.string()); });
    loaded_objects = opened.scene->roots.size();
  }
  state.counters["spheres"] = spheres;
  state.counters["objects_loaded"] = static_cast<double>(loaded_objects);
  state.counters["mesh_points_MiB"] = static_cast<double>(fs::file_size(points)) / kMiB;
  state.counters["set_MiB"] = static_cast<double>(folder_bytes(folder.path)) / kMiB;
  state.counters["rss_at_start_MiB"] = start_resident_mb;
  state.counters["build_ms"] = build.ms;
  state.counters["build_rss_MiB"] = build.peak_resident_mb;
  state.counters["save_ms"] = save.ms;
  state.counters["save_peak_heap_MiB"] = save.peak_heap_mb;
  state.counters["save_peak_rss_MiB"] = save.peak_resident_mb;
  state.counters["load_ms"] = load.ms;
  state.counters["load_peak_heap_MiB"] = load.peak_heap_mb;
  state.counters["load_peak_rss_MiB"] = load.peak_resident_mb;
  // What the load's documents are charged against the budget at their peak,
  // whatever order they are read in: every document held, and the one that
  // takes the most while it is parsed.
  std::uint64_t held = 0, most_while_parsed = 0;
  for (const char* file : kJsonFiles) {
    const utils::JsonCost cost = utils::json_cost(utils::read_text_file((folder.path / file).string()), file);
    held += cost.held;
    most_while_parsed = std::max(most_while_parsed, cost.peak - cost.held);
  }
  state.counters["documents_charge_MiB"] = static_cast<double>(held + most_while_parsed) / kMiB;
  state.counters["budget_MiB"] = static_cast<double>(utils::max_load_memory()) / kMiB;
}
BENCHMARK(BM_SpheresSaveLoad)->Arg(100)->Arg(600)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A set loaded into a new scene, or refused, with the load's peaks.
struct LoadOutcome {
  Measured measured;
  bool loaded = false;
  std::string said;  // why it was refused
};

LoadOutcome load_into_new_scene(benchmark::State& state, const fs::path& folder) {
  LoadOutcome outcome;
  for (auto _ : state) {
    EditorScene opened;
    outcome.measured = measure([&] {
      try {
        opened.workspace->load(folder.string());
        outcome.loaded = true;
      } catch (const std::exception& error) {
        outcome.said = error.what();
      }
    });
  }
  return outcome;
}

// ------------------------------------------------ crafted sets

// A set of the editor's (ten spheres) in which a received document of 64 MiB
// takes the place of components.json, or of every document, in the shapes
// that take the most memory for their text: loaded into a new scene, or
// refused, with the peaks of the load and the heap's peak for each byte of
// the crafted documents. The budget of a load's documents is
// utils::max_load_memory().
constexpr std::uint64_t kCraftedBytes = std::uint64_t{64} << 20;

std::string crafted(int shape) {
  const auto repeated = [](const std::string& head, const std::string& item, const std::string& tail) {
    std::string text = head;
    text.reserve(kCraftedBytes + item.size());
    while (text.size() + item.size() + tail.size() <= kCraftedBytes) text += item;
    text.pop_back();  // the last separator
    return text + tail;
  };
  switch (shape) {
    case 0:
      return repeated("[", "{},", "]");
    case 1: {
      // As deep as a document may nest, over and over.
      const std::string deep = std::string(utils::kMaxJsonDepth - 1, '[') + std::string(utils::kMaxJsonDepth - 1, ']');
      return repeated("[", deep + ",", "]");
    }
    case 2:
      return repeated("[", "\"\",", "]");
    case 3:
      return repeated("[", "0,", "]");
    case 4:
      return std::string(kCraftedBytes, '[');  // unclosed
    case 5: {
      // Broken at its very end: an array of line breaks and a stray letter.
      std::string text(kCraftedBytes, '\n');
      text.front() = '[';
      text.back() = 'x';
      return text;
    }
    default: {
      // Broken at its very end: nulls after runs of line breaks.
      std::string text = "[null";
      text.reserve(kCraftedBytes + 70'000);
      while (text.size() < kCraftedBytes) text += std::string(60'000, '\n') + ",null";
      return text + "x";
    }
  }
}

const char* const kShapeNames[] = {"[{},...]",
                                   "[[[...]]]",
                                   "[\"\",...]",
                                   "[0,...]",
                                   "unclosed [[[[",
                                   "[ line breaks x",
                                   "[null line breaks ,null ... x"};

void BM_CraftedSetLoad(benchmark::State& state) {
  ensure_backend();
  const int shape = static_cast<int>(state.range(0));
  const bool every_document = state.range(1) != 0;
  ScratchFolder folder("crafted-" + std::to_string(shape));
  {
    EditorScene made;
    made.add_spheres(10);
    made.workspace->save(folder.path.string());
  }
  {
    const std::string text = crafted(shape);
    for (const char* file : kJsonFiles) {
      if (!every_document && std::string(file) != "components.json") continue;
      if (!utils::write_file(folder.path / file, text)) state.SkipWithError("cannot write the crafted set");
    }
  }
  const LoadOutcome outcome = load_into_new_scene(state, folder.path);
  const Measured& load = outcome.measured;
  const bool loaded = outcome.loaded;
  const std::string& said = outcome.said;
  const double crafted_mib = static_cast<double>(kCraftedBytes) / kMiB * (every_document ? std::size(kJsonFiles) : 1);
  state.counters["crafted_MiB"] = crafted_mib;
  state.counters["loaded"] = loaded ? 1 : 0;
  state.counters["load_ms"] = load.ms;
  state.counters["load_peak_heap_MiB"] = load.peak_heap_mb;
  state.counters["load_peak_rss_MiB"] = load.peak_resident_mb;
  state.counters["heap_per_byte"] = load.peak_heap_mb / crafted_mib;
  state.counters["budget_MiB"] = static_cast<double>(utils::max_load_memory()) / kMiB;
  state.SetLabel(std::string(kShapeNames[shape]) + (every_document ? " in every document: " : ": ") +
                 (loaded ? "loaded" : said.substr(0, 160)));
}
BENCHMARK(BM_CraftedSetLoad)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0}})
    ->Args({0, 1})
    ->Args({3, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ------------------------------------------------ texture sets

// A PNG of side x side black RGBA pixels in a few MiB: one stream of
// deflate's fixed codes, a zero and then copies of 258 bytes from one back.
std::vector<std::uint8_t> black_png(std::uint32_t side) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto put32 = [](std::vector<std::uint8_t>& to, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) to.push_back(static_cast<std::uint8_t>(value >> shift));
  };
  const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, 0);  // the decoder does not check the checksum
  };
  std::vector<std::uint8_t> header;
  put32(header, side);
  put32(header, side);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", header);
  std::vector<std::uint8_t> stream = {0x78, 0x01};
  std::uint32_t bits = 0;
  int count = 0;
  const auto put_bits = [&](std::uint32_t value, int length) {  // least significant first
    bits |= value << count;
    count += length;
    while (count >= 8) {
      stream.push_back(static_cast<std::uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  const auto put_code = [&](std::uint32_t code, int length) {  // Huffman codes go most significant first
    std::uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
    put_bits(reversed, length);
  };
  const std::uint64_t total = std::uint64_t{side} * (std::uint64_t{side} * 4 + 1);
  put_bits(1, 1);     // the last block
  put_bits(1, 2);     // fixed codes
  put_code(0x30, 8);  // literal 0
  std::uint64_t left = total - 1;
  for (; left >= 258; left -= 258) {
    put_code(0xC5, 8);  // length 258 (code 285)
    put_code(0, 5);     // distance 1
  }
  for (; left > 0; --left) put_code(0x30, 8);
  put_code(0, 7);  // end of block
  if (count > 0) put_bits(0, 8 - count);
  put32(stream, static_cast<std::uint32_t>((total % 65521) << 16 | 1));  // Adler-32 of zeros
  chunk("IDAT", stream);
  chunk("IEND", {});
  return out;
}

// A set of the editor's (ten spheres) whose textures.json is received from
// elsewhere, of the largest textures there are (16384 x 16384): described
// only, twelve of them; eight distinct image files, each a few MiB; one
// texture that lists its image twenty times. Loaded, or refused when its
// textures pass the load's budget, with the peaks of the load.
void BM_TextureSetLoad(benchmark::State& state) {
  ensure_backend();
  const int kind = static_cast<int>(state.range(0));
  constexpr std::uint32_t kSide = 16384;
  ScratchFolder folder("textures-" + std::to_string(kind));
  {
    EditorScene made;
    made.add_spheres(10);
    made.workspace->save(folder.path.string());
  }
  nlohmann::json textures = {{"Version", "0.0.1"}, {"Textures", nlohmann::json::array()}};
  const auto entry = [](const std::string& name, const nlohmann::json& images) {
    return nlohmann::json{{"name", name}, {"GenerateMipMap", false}, {"TargetType", "texture_2D"}, {"Images", images}};
  };
  const std::vector<std::uint8_t> png = black_png(kSide);
  std::string label;
  if (kind == 0) {
    for (int i = 0; i < 12; ++i) {
      textures["Textures"].push_back({{"name", "described " + std::to_string(i)},
                                      {"GenerateMipMap", false},
                                      {"TargetType", "texture_2D"},
                                      {"store_image", false},
                                      {"width", kSide},
                                      {"height", kSide},
                                      {"step", 4 * kSide},
                                      {"pix_type", 1}});
    }
    label = "12 described";
  } else if (kind == 1) {
    for (int i = 0; i < 8; ++i) {
      const std::string name = "big_" + std::to_string(i) + ".png";
      std::vector<std::uint8_t> distinct = png;
      distinct.insert(distinct.end() - 12, {0, 0, 0, 0, 't', 'E', 'X', 't', 0, 0, 0, 0});
      distinct[distinct.size() - 16] = static_cast<std::uint8_t>(i);
      utils::write_file(folder.path / "Textures" / name,
                        std::string(reinterpret_cast<const char*>(distinct.data()), distinct.size()));
      textures["Textures"].push_back(entry("big " + std::to_string(i), {name}));
    }
    label = "8 image files of " + std::to_string(png.size() / 1024) + " KiB";
  } else {
    utils::write_file(folder.path / "Textures" / "big.png",
                      std::string(reinterpret_cast<const char*>(png.data()), png.size()));
    textures["Textures"].push_back(entry("twenty", nlohmann::json(20, "big.png")));
    label = "1 listing its image 20 times";
  }
  utils::write_file(folder.path / "textures.json", textures.dump());
  const LoadOutcome outcome = load_into_new_scene(state, folder.path);
  const Measured& load = outcome.measured;
  const bool loaded = outcome.loaded;
  const std::string& said = outcome.said;
  state.counters["loaded"] = loaded ? 1 : 0;
  state.counters["load_ms"] = load.ms;
  state.counters["load_peak_heap_MiB"] = load.peak_heap_mb;
  state.counters["load_peak_rss_MiB"] = load.peak_resident_mb;
  state.counters["budget_MiB"] = static_cast<double>(utils::max_load_memory()) / kMiB;
  state.SetLabel(label + ": " + (loaded ? std::string("loaded") : said.substr(0, 200)));
}
BENCHMARK(BM_TextureSetLoad)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

// ------------------------------------------------ a save's check of its budget

// What a save of state.range(0) textures does to check, after encoding each,
// that its set still loads within the budget: the figures of the set's
// documents and then of each texture, the least its images can take, made
// exact one texture at a time and checked after each; with state.range(1)
// 0 by walking the whole list each time, 1 with the check kept up to date
// (the save's). Both must say the same.
void BM_SaveBudgetCheck(benchmark::State& state) {
  const auto textures = static_cast<std::size_t>(state.range(0));
  const bool kept = state.range(1) != 0;
  std::vector<std::pair<fs::path, utils::JsonCost>> in_load_order;
  for (int i = 0; i < 14; ++i) in_load_order.emplace_back("document", utils::JsonCost{4096, 8192, 0});
  const std::size_t first = in_load_order.size();
  for (std::size_t i = 0; i < textures; ++i) in_load_order.emplace_back("texture", utils::JsonCost{1024, 1024, 0});
  std::size_t refused = 0;
  const utils::JsonCost exact{16384, 65536, 0};
  for (auto _ : state) {
    if (kept) {
      utils::LoadMemoryCheck check(in_load_order);
      for (std::size_t i = 0; i < textures; ++i) {
        check.update(first + i, exact);
        refused += check.refusal().empty() ? 0 : 1;
      }
    } else {
      std::vector<std::pair<fs::path, utils::JsonCost>> walked = in_load_order;
      for (std::size_t i = 0; i < textures; ++i) {
        walked[first + i].second = exact;
        refused += utils::load_memory_too_large(walked).empty() ? 0 : 1;
      }
    }
  }
  if (refused != 0) state.SkipWithError("refused a set that fits");
  state.counters["textures"] = static_cast<double>(textures);
  state.SetLabel(kept ? "kept up to date" : "whole list walked");
}
BENCHMARK(BM_SaveBudgetCheck)
    ->ArgsProduct({{10'000, 20'000, 50'000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ------------------------------------------------ a presenter's set

// A photograph as a camera takes it: smooth light with the sensor's noise in
// every sample, which deflate cannot squeeze much.
std::vector<std::uint8_t> photo_png(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  utils::Image<> image({width, height}, utils::pix::RGBA8);
  std::uint32_t noise = seed * 2654435761u + 1;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* pixel = image.data.data() + (std::size_t{y} * width + x) * 4;
      for (int c = 0; c < 3; ++c) {
        noise = noise * 1664525u + 1013904223u;
        const std::uint32_t light = (x * (c + 1) / 40 + y / (30 + c) + seed * 7) % 200;
        pixel[c] = static_cast<std::uint8_t>(light + (noise >> 28));
      }
      pixel[3] = 255;
    }
  }
  return utils::encode_png(image);
}

// Photographs of a 24 MP camera, written as PNG files into `folder`; their
// size in bytes.
constexpr std::uint32_t kPhotoWidth = 6000, kPhotoHeight = 4000;

std::uint64_t write_photos(const fs::path& folder, int count) {
  fs::create_directories(folder);
  std::uint64_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    const auto png = photo_png(kPhotoWidth, kPhotoHeight, static_cast<std::uint32_t>(i));
    bytes += png.size();
    utils::write_file(folder / ("photo_" + std::to_string(i) + ".png"),
                      std::string(reinterpret_cast<const char*>(png.data()), png.size()));
  }
  return bytes;
}

// The photographs of `folder` imported as the editor imports a picture
// (decoded, turned upside down, a texture without smaller levels), each the
// diffuse texture of a slide's material.
void import_slides(EditorScene& made, const fs::path& folder, int count) {
  auto context = engine::get_backend()->device()->create_immediate_context();
  for (int i = 0; i < count; ++i) {
    utils::Image<> image = utils::load_image((folder / ("photo_" + std::to_string(i) + ".png")).string());
    const utils::Image<> copy = image;
    utils::copy_flipped(copy, image);
    backend::TextureDesc desc;
    desc.meta = image.meta;
    auto texture = context->create_texture("photo " + std::to_string(i), desc, false);
    context->update_texture(texture, image);
    // Made through the workspace, as the editor's material pop-up makes one.
    made.workspace->add_material("slide " + std::to_string(i));
    MaterialStore& materials = made.workspace->material_store();
    backend::Material* material = materials.get(static_cast<std::uint32_t>(materials.size() - 1));
    material->set_diffuse_texture(texture);
    made.workspace->create_material_sampler(material, texture);
    auto slide = made.scene->create_obj();
    slide->set_name("Slide " + std::to_string(i));
    slide->add_component<engine::MaterialComponent>()->materials().push_back(material);
    made.scene->add_obj(slide, nullptr);
  }
}

// Thirty photographs imported as a presenter would, and three 3840 x 2160
// textures a video plays into, which a set describes without storing their
// pixels: saved, then loaded into a new scene, with the time and the peak of
// the resident memory of each.
void BM_PresenterSetSaveLoad(benchmark::State& state) {
  ensure_backend();
  constexpr int kPhotos = 30;
  ScratchFolder folder("presenter");
  fs::create_directories(folder.path);
  const fs::path photos = folder.path.string() + "-photos";
  const std::uint64_t photo_bytes = write_photos(photos, kPhotos);
  Measured imported, save, load;
  bool saved = false, loaded = false;
  std::string said;
  for (auto _ : state) {
    {
      EditorScene made;
      auto context = engine::get_backend()->device()->create_immediate_context();
      imported = measure([&] {
        import_slides(made, photos, kPhotos);
        for (int i = 0; i < 3; ++i) {
          backend::TextureDesc desc;
          desc.meta = utils::ImageMetaData({3840, 2160}, utils::pix::RGBA8);
          auto video = context->create_texture("video " + std::to_string(i), desc, false);
          TextureStore& textures = made.workspace->texture_store();
          textures.add(video);
          textures.set_store_image(static_cast<std::uint32_t>(textures.size() - 1), false);
        }
      });
      save = measure([&] {
        try {
          made.workspace->save(folder.path.string());
          saved = true;
        } catch (const std::exception& error) {
          said = error.what();
        }
      });
    }
    if (!saved) continue;
    EditorScene opened;
    load = measure([&] {
      try {
        opened.workspace->load(folder.path.string());
        loaded = true;
      } catch (const std::exception& error) {
        said = error.what();
      }
    });
  }
  fs::remove_all(photos);
  state.counters["photos_MiB"] = static_cast<double>(photo_bytes) / kMiB;
  state.counters["import_ms"] = imported.ms;
  state.counters["import_rss_MiB"] = imported.peak_resident_mb;
  state.counters["saved"] = saved ? 1 : 0;
  state.counters["save_ms"] = save.ms;
  state.counters["save_peak_rss_MiB"] = save.peak_resident_mb;
  state.counters["loaded"] = loaded ? 1 : 0;
  state.counters["load_ms"] = load.ms;
  state.counters["load_peak_rss_MiB"] = load.peak_resident_mb;
  state.counters["budget_MiB"] = static_cast<double>(utils::max_load_memory()) / kMiB;
  state.SetLabel(saved && loaded ? std::string("saved and loaded") : said.substr(0, 200));
}
BENCHMARK(BM_PresenterSetSaveLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

// A presenter opening photo sets again and again in one editor: a set of
// eleven photographs (about 1 GiB of textures) imported and saved, then
// loaded five times into the same editor, with the resident memory of the
// process before the first load and after each, once the device has run what
// the load asked of it. Each load replaces the set before it, the imported
// one first, and holds what one set takes.
void BM_PresenterSetReloads(benchmark::State& state) {
  ensure_backend();
  constexpr int kPhotos = 11;
  constexpr int kLoads = 5;
  ScratchFolder folder("reloads");
  const fs::path photos = folder.path.string() + "-photos";
  write_photos(photos, kPhotos);
  std::vector<double> resident(kLoads, 0.0);
  double before_mb = 0.0;
  for (auto _ : state) {
    EditorScene opened;
    import_slides(opened, photos, kPhotos);
    opened.workspace->save(folder.path.string());
    fs::remove_all(photos);
    backend::finish_queued_work(*engine::get_backend()->device());
    malloc_trim(0);
    before_mb = static_cast<double>(status_bytes("VmRSS:")) / kMiB;
    for (int i = 0; i < kLoads; ++i) {
      opened.workspace->load(folder.path.string());
      backend::finish_queued_work(*engine::get_backend()->device());
      malloc_trim(0);
      resident[i] = static_cast<double>(status_bytes("VmRSS:")) / kMiB;
    }
  }
  state.counters["rss_before_MiB"] = before_mb;
  for (int i = 0; i < kLoads; ++i) state.counters["rss_after_load_" + std::to_string(i + 1) + "_MiB"] = resident[i];
}
BENCHMARK(BM_PresenterSetReloads)->Iterations(1)->Unit(benchmark::kMillisecond);

// ------------------------------------------------ a mesh received from elsewhere

// A set of the editor's (ten spheres) whose mesh_points.json is received
// from elsewhere: one mesh of 134 million plain numbers as "Vertices", one
// triangle and one texture coordinate, so that a load works out a tangent
// for every vertex (268 MB of text). Loaded, or refused at the mesh, with
// the peaks of the load.
void BM_TangentMeshLoad(benchmark::State& state) {
  ensure_backend();
  constexpr std::uint64_t kVertices = 134'000'000;
  ScratchFolder folder("tangents");
  {
    EditorScene made;
    made.add_spheres(10);
    made.workspace->save(folder.path.string());
  }
  {
    std::string text = R"({"Meshes": [{"name": "received", "DynamicMesh": "OFF", "Points": {"Vertices": [)";
    text.reserve(text.size() + 2 * kVertices + 200);
    for (std::uint64_t i = 0; i < kVertices; ++i) text += i == 0 ? "0" : ",0";
    text += R"(], "TextureCoordinates": [[0, 0]], "Indices": [[0, 0, 0]]}}]})";
    if (!utils::write_file(folder.path / "mesh_points.json", text)) state.SkipWithError("cannot write the mesh");
  }
  const LoadOutcome outcome = load_into_new_scene(state, folder.path);
  state.counters["mesh_points_MiB"] = static_cast<double>(fs::file_size(folder.path / "mesh_points.json")) / kMiB;
  state.counters["loaded"] = outcome.loaded ? 1 : 0;
  state.counters["load_ms"] = outcome.measured.ms;
  state.counters["load_peak_rss_MiB"] = outcome.measured.peak_resident_mb;
  state.counters["budget_MiB"] = static_cast<double>(utils::max_load_memory()) / kMiB;
  state.SetLabel(outcome.loaded ? std::string("loaded") : outcome.said.substr(0, 200));
}
BENCHMARK(BM_TangentMeshLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

// ------------------------------------------------ animation tables received from elsewhere

// A set of the editor's (ten spheres) whose action_tasks.json is received
// from elsewhere: state.range(0) animation tasks, each of nine curves of one
// segment from x 0 to 1 with the largest table a curve takes (2^20 samples,
// 8 MiB). Loaded, or refused at the table that passes the load's budget,
// with the peaks of the load.
void BM_AnimationTablesLoad(benchmark::State& state) {
  ensure_backend();
  const int tasks = static_cast<int>(state.range(0));
  ScratchFolder folder("tables-" + std::to_string(tasks));
  {
    EditorScene made;
    made.add_spheres(10);
    made.workspace->save(folder.path.string());
  }
  nlohmann::json data;
  for (const char* curve : {"t_x", "t_y", "t_z", "r_x", "r_y", "r_z", "s_x", "s_y", "s_z"}) {
    data[curve] = {{{"x", 0}, {"y", 0}}, {{"x", 0.25}, {"y", 0}}, {{"x", 0.75}, {"y", 1}}, {{"x", 1}, {"y", 1}}};
    data[std::string(curve) + "_lut"] = (std::uint64_t{1} << 20) - 1;
  }
  nlohmann::json document = {{"Tasks", nlohmann::json::array()}};
  for (int i = 0; i < tasks; ++i) {
    document["Tasks"].push_back({{"key", "Animation"},
                                 {"name", "Task " + std::to_string(i)},
                                 {"Refs", nlohmann::json::array()},
                                 {"data", data}});
  }
  utils::write_file(folder.path / "action_tasks.json", document.dump(4));
  const LoadOutcome outcome = load_into_new_scene(state, folder.path);
  state.counters["tasks"] = tasks;
  state.counters["action_tasks_KiB"] = static_cast<double>(fs::file_size(folder.path / "action_tasks.json")) / 1024.0;
  state.counters["loaded"] = outcome.loaded ? 1 : 0;
  state.counters["load_ms"] = outcome.measured.ms;
  state.counters["load_peak_heap_MiB"] = outcome.measured.peak_heap_mb;
  state.counters["load_peak_rss_MiB"] = outcome.measured.peak_resident_mb;
  state.counters["budget_MiB"] = static_cast<double>(utils::max_load_memory()) / kMiB;
  state.SetLabel(std::to_string(tasks) + " tasks of nine largest tables: " +
                 (outcome.loaded ? std::string("loaded") : outcome.said.substr(0, 200)));
}
BENCHMARK(BM_AnimationTablesLoad)->Arg(10)->Arg(80)->Iterations(1)->Unit(benchmark::kMillisecond);

// A load's largest document taken apart: reading mesh_points.json whole,
// parsing it as read_json_file does, building its meshes on the device, and
// freeing the parsed document.
void BM_SpheresLoadSteps(benchmark::State& state) {
  ensure_backend();
  const int spheres = static_cast<int>(state.range(0));
  ScratchFolder folder("steps-" + std::to_string(spheres));
  const fs::path points = folder.path / "mesh_points.json";
  {
    EditorScene made;
    made.add_spheres(spheres);
    made.workspace->save(folder.path.string());
  }
  Measured read, parse, meshes, freeing;
  double document_mb = 0.0;
  for (auto _ : state) {
    const std::int64_t before_read = live_bytes.load();
    std::string text;
    read = measure([&] {
      if (const auto failure = utils::read_regular_file(points, text, utils::max_document_bytes())) {
        state.SkipWithError(failure->message.c_str());
      }
    });
    nlohmann::json document;
    // The parse's peak counts from the text already read: the two are held
    // together until the parse ends.
    parse = measure([&] {
      document = utils::parse_json(text, points);
      std::string().swap(text);
    });
    document_mb = static_cast<double>(live_bytes.load() - before_read) / kMiB;
    {
      MeshStore store(engine::get_backend()->device());
      meshes = measure([&] { store.read(document); });
      if (store.elements.size() != static_cast<std::size_t>(spheres)) state.SkipWithError("meshes missing");
    }
    // Millions of small values: the load pays for letting them go as well.
    freeing = measure([&] { document = nullptr; });
  }
  state.counters["spheres"] = spheres;
  state.counters["mesh_points_MiB"] = static_cast<double>(fs::file_size(points)) / kMiB;
  state.counters["read_ms"] = read.ms;
  state.counters["parse_ms"] = parse.ms;
  state.counters["parse_peak_heap_MiB"] = parse.peak_heap_mb;
  state.counters["parse_peak_rss_MiB"] = parse.peak_resident_mb;
  state.counters["parsed_json_MiB"] = document_mb;
  state.counters["meshes_ms"] = meshes.ms;
  state.counters["meshes_peak_heap_MiB"] = meshes.peak_heap_mb;
  state.counters["meshes_peak_rss_MiB"] = meshes.peak_resident_mb;
  state.counters["free_json_ms"] = freeing.ms;
}
BENCHMARK(BM_SpheresLoadSteps)->Arg(100)->Arg(600)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Sets of state.range(0) objects with nothing but a name, the least an object
// of a set takes, or with a transform each when state.range(1) is 1, so that
// the component store has one entry per object: built as the editor adds
// objects, saved, loaded into a new scene, and loaded again over the objects
// of that load, which the load first takes out of the scene.
void BM_EmptyObjectsSaveLoad(benchmark::State& state) {
  ensure_backend();
  const int objects = static_cast<int>(state.range(0));
  const bool transforms = state.range(1) != 0;
  ScratchFolder folder("objects-" + std::to_string(objects) + "-" + std::to_string(state.range(1)));
  Measured build, save, load, reload;
  std::size_t loaded_objects = 0;
  for (auto _ : state) {
    {
      EditorScene made;
      build = measure([&] {
        for (int i = 0; i < objects; ++i) {
          auto object = made.scene->create_obj();
          object->set_name("Object " + std::to_string(i));
          if (transforms) object->add_component<engine::TranslationComponent>();
          made.scene->add_obj(object, nullptr);
        }
      });
      save = measure([&] { made.workspace->save(folder.path.string()); });
    }
    EditorScene opened;
    load = measure([&] { opened.workspace->load(folder.path.string()); });
    loaded_objects = opened.scene->roots.size();
    reload = measure([&] { opened.workspace->load(folder.path.string()); });
    if (opened.scene->roots.size() != loaded_objects) state.SkipWithError("the second load left other objects");
  }
  state.counters["objects"] = objects;
  state.counters["transforms"] = transforms ? 1 : 0;
  state.counters["objects_loaded"] = static_cast<double>(loaded_objects);
  state.counters["set_MiB"] = static_cast<double>(folder_bytes(folder.path)) / kMiB;
  state.counters["build_ms"] = build.ms;
  state.counters["save_ms"] = save.ms;
  state.counters["load_ms"] = load.ms;
  state.counters["load_peak_heap_MiB"] = load.peak_heap_mb;
  state.counters["reload_ms"] = reload.ms;
}
BENCHMARK(BM_EmptyObjectsSaveLoad)
    ->ArgsProduct({{10'000, 100'000, 1'000'000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Sets of state.range(0) pairs of objects whose transforms are shared so
// that one chain places them all, each pair's child placed by the pair
// before (the parent lists the transform the child before it owns), and,
// where state.range(1) is 1, a last object at the chain's foot listing its
// parent's transform: a loop the load refuses after walking the chain. What
// the load takes to find out, with the set's objects (or without them,
// refused).
void BM_SharedTransformChainLoad(benchmark::State& state) {
  ensure_backend();
  const int pairs = static_cast<int>(state.range(0));
  const bool closed = state.range(1) != 0;
  ScratchFolder folder("chain-" + std::to_string(pairs) + "-" + std::to_string(state.range(1)));
  {
    EditorScene made;
    made.add_spheres(1);
    made.workspace->save(folder.path.string());
  }
  {
    // Transform i is owned by child i, under parent i, which lists transform
    // i - 1 first; the parents come last pair first, so that each lists its
    // transform before the child that owns it does.
    std::string components = "{\"Components\":[";
    std::string master = "{\"Objs\":[";
    for (int i = 0; i < pairs; ++i) {
      components += std::string(i ? "," : "") + R"({"key":"Translation","data":{"translate":{"X":1,"Y":0,"Z":0},)"
                                                R"("rotate":{"X":0,"Y":0,"Z":0},"scale":{"X":1,"Y":1,"Z":1}}})";
    }
    for (int i = pairs - 1; i >= 0; --i) {
      const std::string own = std::to_string(i);
      const std::string above = i > 0 ? std::to_string(i - 1) : "";
      std::string child = R"({"name":"Child","Components":[)" + own + "]";
      if (closed && i == 0) child += R"(,"Children":[{"name":"Foot","Components":[)" + own + "]}]";
      master += std::string(i != pairs - 1 ? "," : "") + R"({"name":"Parent","Components":[)" + above +
                R"(],"Children":[)" + child + "}]}";
    }
    components += "]}";
    master += "]}";
    if (!utils::write_file(folder.path / "components.json", components) ||
        !utils::write_file(folder.path / "master.json", master)) {
      state.SkipWithError("cannot write the set");
    }
  }
  const LoadOutcome outcome = load_into_new_scene(state, folder.path);
  state.counters["objects"] = 2.0 * pairs + (closed ? 1 : 0);
  state.counters["loaded"] = outcome.loaded ? 1 : 0;
  state.counters["load_ms"] = outcome.measured.ms;
  state.counters["load_peak_heap_MiB"] = outcome.measured.peak_heap_mb;
  state.SetLabel(outcome.loaded ? "loaded" : outcome.said.substr(0, 160));
}
BENCHMARK(BM_SharedTransformChainLoad)
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Sets of state.range(0) objects, each with a transform and a mesh component
// (one small mesh for all), loaded into a new scene: what the load is
// charged at its most (the least budget that loads the set, found to a MiB)
// beside the most it takes of the heap and of the resident memory, and what
// stays of the heap once it is loaded.
void BM_ObjectsWithComponentsLoadCharge(benchmark::State& state) {
  ensure_backend();
  const int objects = static_cast<int>(state.range(0));
  ScratchFolder folder("charge-" + std::to_string(objects));
  {
    EditorScene made;
    auto context = engine::get_backend()->device()->create_immediate_context();
    const auto mesh = backend::create_sphere(*context, 0.5, 8, 4);
    for (int i = 0; i < objects; ++i) {
      auto object = made.scene->create_obj();
      object->set_name("Object " + std::to_string(i));
      object->add_component<engine::TranslationComponent>();
      object->add_component<engine::MeshComponent>()->meshes->push_back(mesh);
      made.scene->add_obj(object, nullptr);
    }
    made.workspace->save(folder.path.string());
  }
  Measured load;
  double held_mb = 0.0;
  for (auto _ : state) {
    EditorScene opened;
    const std::int64_t before = live_bytes.load();
    load = measure([&] { opened.workspace->load(folder.path.string()); });
    held_mb = static_cast<double>(live_bytes.load() - before) / kMiB;
    if (opened.scene->roots.size() != static_cast<std::size_t>(objects)) state.SkipWithError("objects missing");
  }
  // Each try in a new scene, as the first load above.
  std::uint64_t low = 0, high = std::uint64_t{16} << 30;
  while (high - low > (std::uint64_t{1} << 20)) {
    const std::uint64_t middle = low + (high - low) / 2;
    utils::set_max_load_memory(middle);
    try {
      EditorScene opened;
      opened.workspace->load(folder.path.string());
      high = middle;
    } catch (const std::exception&) {
      low = middle;
    }
  }
  utils::set_max_load_memory(0);
  state.counters["objects"] = objects;
  state.counters["set_MiB"] = static_cast<double>(folder_bytes(folder.path)) / kMiB;
  state.counters["load_ms"] = load.ms;
  state.counters["charge_MiB"] = static_cast<double>(high) / kMiB;
  state.counters["load_peak_heap_MiB"] = load.peak_heap_mb;
  state.counters["load_peak_rss_MiB"] = load.peak_resident_mb;
  state.counters["held_heap_MiB"] = held_mb;
  state.counters["budget_MiB"] = static_cast<double>(utils::max_load_memory()) / kMiB;
}
BENCHMARK(BM_ObjectsWithComponentsLoadCharge)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ------------------------------------------------ drawn sets

// A presenter's set of spheres where the editor adds them, around the
// camera, each with a material of its own colour: state.range(2) spheres of
// state.range(3) slices (half as many stacks) under state.range(0) spot
// lights, saved, then loaded into an editor with its own camera, of 64 x 64
// or, where state.range(4) is 1, of 1920 x 1080 (every sphere fills the
// picture), screen and pipe, and drawn: the resident peak of the load, what
// two frames take over the loaded set (at their peak and after them), and
// the time of a frame in which the camera changes (every pass runs again),
// the mean of several drawn one after the other after the first two, from
// the first one's start to the driver's end of the last (twenty of the
// unlit frames, three of the others). state.range(1) 0 leaves the software
// rasteriser to keep its draws as it will, the way frames were drawn before
// they were paced: the old figures beside the new.
void BM_LitSpheresFrames(benchmark::State& state) {
  ensure_backend();
  const int lights = static_cast<int>(state.range(0));
  const bool paced = state.range(1) != 0;
  const int spheres = static_cast<int>(state.range(2));
  const int detail = static_cast<int>(state.range(3));
  const bool full_hd = state.range(4) != 0;
  const int timed_frames = full_hd || lights > 0 ? 3 : 20;
  ScratchFolder folder("lit-spheres-" + std::to_string(lights) + "-" + std::to_string(spheres) + "-" +
                       std::to_string(detail));
  {
    EditorScene made;
    auto context = engine::get_backend()->device()->create_immediate_context();
    for (int i = 0; i < spheres; ++i) {
      auto object = made.scene->create_obj();
      object->set_name("Sphere");
      auto mesh = backend::create_sphere(*context, 0.5, detail, detail / 2);
      mesh->mesh->name = "Sphere";
      object->add_component<engine::MeshComponent>()->meshes->push_back(mesh);
      object->add_component<engine::TranslationComponent>();
      object->add_component<engine::GraphicsComponent>();
      backend::Material* material =
          backend::create_default_material(engine::get_backend()->material_manager(), "Sphere " + std::to_string(i));
      material->set_diffuse({static_cast<float>(i % 10) / 10.0f, static_cast<float>(i / 10 % 10) / 10.0f, 0.5f, 1.0f});
      object->add_component<engine::MaterialComponent>()->materials().push_back(material);
      made.scene->add_obj(object, nullptr);
    }
    for (int i = 0; i < lights; ++i) {
      auto object = made.scene->create_obj();
      object->set_name("Spot Light " + std::to_string(i));
      object->add_component<engine::TranslationComponent>()->translate = {static_cast<float>(i % 10) - 5.0f,
                                                                          static_cast<float>(i / 10) - 2.0f, 0.0f};
      auto light = object->add_component<engine::LightComponent>();
      light->set_type(2);
      light->set_intensity(0.1f);
      made.scene->add_obj(object, nullptr);
    }
    made.workspace->save(folder.path.string());
  }
  double loaded_mb = 0.0, drawn_mb = 0.0, peak_mb = 0.0, frame_ms = 0.0;
  for (auto _ : state) {
    EditorScene opened;
    const auto add = [&](const std::string& name) {
      auto object = opened.scene->create_obj();
      object->set_name(name);
      opened.scene->add_obj(object, nullptr);
      return object;
    };
    const int width = full_hd ? 1920 : 64;
    const int height = full_hd ? 1080 : 64;
    auto camera = std::make_shared<engine::CameraComponent>(width, height);
    auto screen = std::make_shared<engine::ScreenComponent>(static_cast<float>(width), static_cast<float>(height));
    std::vector<std::shared_ptr<engine::IGameObject>> editor = {add("Main Camera"), add("Window Screen"),
                                                                add("Editor Pipe")};
    editor[0]->add_component(camera);
    editor[1]->add_component(screen);
    editor[2]->add_component(std::make_shared<engine::PipeComponent>(camera, screen));
    opened.workspace->set_editor_objects(editor);
    engine::RenderSystem render(*opened.scene);
    backend::Device& device = *engine::get_backend()->device();
    auto& worker = dynamic_cast<backend::DeviceDX11&>(device).worker_executor();
    const auto frame = [&] {
      render.update();
      worker.wait_for_posted();
      backend::finish_queued_work(device);
    };
    {
      ResidentPeak resident;
      opened.workspace->load(folder.path.string());
      backend::finish_queued_work(device);
      loaded_mb = resident.megabytes();
    }
    // What the frames take over the loaded set, in pages of their own: what
    // the load let go of is handed back first.
    platform::testing::set_driver_pacing(paced ? 0 : platform::testing::kNoDriverPacing);
    ResidentPeak resident;
    render.init();
    frame();
    frame();
    drawn_mb = static_cast<double>(status_bytes("VmRSS:")) / kMiB - resident.start_megabytes();
    peak_mb = resident.megabytes();
    // A frame is done once the rasteriser's threads have drawn what it
    // handed over: left to itself, the driver is still drawing a frame (and
    // those before it) long after the frame has handed it over.
    ID3D11Device* d3d = dynamic_cast<backend::DeviceDX11&>(device).d3d_device();
    platform::testing::finish_driver(d3d);
    const auto start = Clock::now();
    for (int i = 0; i < timed_frames; ++i) {
      camera->set_fovy(45.0f + 0.01f * static_cast<float>(i + 1));
      frame();
    }
    platform::testing::finish_driver(d3d);
    frame_ms = ms_since(start) / timed_frames;
    platform::testing::set_driver_pacing(0);
  }
  state.counters["spot_lights"] = lights;
  state.counters["spheres"] = spheres;
  state.counters["camera_width"] = full_hd ? 1920 : 64;
  state.counters["paced"] = paced ? 1 : 0;
  state.counters["load_peak_rss_MiB"] = loaded_mb;
  state.counters["frames_rss_MiB"] = drawn_mb;
  state.counters["frames_peak_rss_MiB"] = peak_mb;
  state.counters["frame_ms"] = frame_ms;
}
// 1,000 spheres of 8 x 4 in a small picture, under 0, 10 and 50 spot
// lights; 100 spheres of 32 x 16 filling a full-HD picture under 4.
BENCHMARK(BM_LitSpheresFrames)
    ->ArgsProduct({{0, 10, 50}, {0, 1}, {1000}, {8}, {0}})
    ->ArgsProduct({{4}, {0, 1}, {100}, {32}, {1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvan::k5
