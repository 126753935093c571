// One UI frame of the editor's full UI at 800 x 600: the menu bar, three
// widgets and the streamer pop-up, built and rendered through the UI back end
// filter on the device. Reported per frame: the main thread's CPU time
// (goal: under 2 ms), the same frame built by Dear ImGui alone without
// rendering (the baseline, and their ratio), and the main thread's
// allocations (operator new and Dear ImGui's allocator).

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "../tests/ui/fake_app_service.hpp"
#include "backend/device/pipeline_manager.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/graph/shader_loader.hpp"
#include "backend/passes/camera.hpp"
#include "backend/scene/filter.hpp"
#include "backend/scene/screen.hpp"
#include "ui/backend/im_filter.hpp"
#include "ui/context/im_context_base.hpp"
#include "ui/popups/create_streamer_popup.hpp"
#include "ui/widgets/widget_loader.hpp"
#include "widgets/plugin_host/flt_loader.hpp"

namespace {

// thread_local, so only allocations made on the calling thread (here the main thread) raise this
// count.
thread_local std::uint64_t allocations = 0;

// Every replaced operator new comes through here. A zero-byte request gets a 1-byte block so the
// pointer is non-null, and failure throws bad_alloc without calling a new handler.
void* counted(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

// Dear ImGui's allocator is counted in the same counter; a failed malloc returns null to it.
void* imgui_alloc(std::size_t size, void*) {
  ++allocations;
  return std::malloc(size);
}
void imgui_free(void* pointer, void*) { std::free(pointer); }

// CPU time of the calling thread only, in milliseconds: 2 s and 500000 ns give 2000.5.
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

// Global replacements, so every allocation in the program goes through counted. The deletes free
// with std::free because counted uses malloc.
void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* pointer) noexcept { std::free(pointer); }
void operator delete[](void* pointer) noexcept { std::free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { std::free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { std::free(pointer); }

namespace {

using namespace corvan;

// What the back end's pipeline cache gives the UI filter.
class BenchFilterCommon final : public backend::IFilterCommon {
 public:
  // The shader entry is looked up once, when the object is built.
  explicit BenchFilterCommon(backend::Device& device) : device_(device) {
    entry_ =
        shader_loader::create_file_shader_loader("resources/materials.json", device)->find_shader("Custom 2D Texture");
  }
  // Only the device and the pipeline are offered; meshes and shader lookups return nullptr.
  std::shared_ptr<backend::MeshWrapper> plane_mesh() override { return nullptr; }
  std::shared_ptr<backend::MeshWrapper> cube_mesh() override { return nullptr; }
  backend::Device* device() override { return &device_; }
  backend::Device* device() const override { return &device_; }
  std::shared_ptr<backend::Shader> shader(std::string_view) override { return nullptr; }
  // Built lazily on the first call and then cached. Later calls get that same pipeline whatever
  // name or size they pass, and nothing is built if the shader was not found.
  std::shared_ptr<backend::GraphicsPipeline> pipeline(std::string_view, const utils::ImgSize& size) override {
    if (!pipeline_ && entry_) {
      backend::PipelineDesc desc;
      desc.attributes = entry_->attributes;
      desc.viewports = {backend::Viewport{0, 0, static_cast<std::uint32_t>(size.width),
                                          static_cast<std::uint32_t>(size.height), 0.0f, 1.0f}};
      desc.shader = entry_->shader;
      pipeline_ = device_.create_immediate_context()->create_pipeline(desc);
    }
    return pipeline_;
  }

 private:
  // A reference, so the device must outlive this object.
  backend::Device& device_;
  std::optional<shader_loader::ShaderEntry> entry_;
  std::shared_ptr<backend::GraphicsPipeline> pipeline_;
};

// A widget with the kind of contents the editor's widgets have.
class BusyWidget : public k5::WidgetInterface {
 public:
  BusyWidget(std::string_view name, int rows, float x) : WidgetInterface(name), rows_(rows), x_(x) {}
  void update() override { ++frames_; }
  void draw_contents() override {
    // The position and size are set only on the first drawn frame, since update has already run
    // once by then.
    if (frames_ == 1) {
      ImGui::SetWindowPos(ImVec2(x_, 40));
      ImGui::SetWindowSize(ImVec2(250, 420));
    }
    ImGui::Text("%s, frame %d", name().c_str(), frames_);
    for (int i = 0; i < rows_; ++i) {
      // PushID(i) gives each row its own IDs, though every row reuses the same labels.
      ImGui::PushID(i);
      // Indexing with i % 8 keeps within the eight-element arrays; rows past eight share state.
      ImGui::Checkbox("##on", &flags_[i % 8]);
      ImGui::SameLine();
      ImGui::SliderFloat("Value", &values_[i % 8], 0.0f, 1.0f);
      if (ImGui::Button("Go", ImVec2(60, 26))) ++presses_;
      ImGui::SameLine();
      ImGui::TextUnformatted("Camera position with a label");
      ImGui::PopID();
    }
  }

 private:
  int rows_;
  float x_;
  int frames_ = 0;
  int presses_ = 0;
  bool flags_[8] = {};
  float values_[8] = {};
};

// Loads nothing and offers no filter plugins.
class NoPlugins final : public k5::IFilterPluginLoader {
 public:
  void load(const k5::v_filter::ImGuiHandOver&) override {}
  std::vector<v_filter::FltPlugin*> filter_plugins() override { return {}; }
};

class BenchWidgets final : public k5::ImWidgetLoader {
 public:
  std::unique_ptr<k5::IFilterPluginLoader> create_plugin_loader(std::string_view) override {
    return std::make_unique<NoPlugins>();
  }
  void load_widgets(const std::shared_ptr<k5::IAppService>& service, k5::LayoutManager& layout,
                    k5::PopupContext& popups, k5::IFilterPluginLoader&) override {
    // Widgets 250 wide placed at x 10, 270 and 530 leave gaps of 10: 10 + 250 = 260, and the next
    // starts at 270.
    const std::pair<const char*, float> widgets[] = {
        {"Screen Display", 10}, {"Camera Move Widget", 270}, {"Video Player", 530}};
    for (const auto& [name, x] : widgets) {
      auto widget = std::make_shared<BusyWidget>(name, 8, x);
      widget->popups = &popups;
      widget->app_service = service;
      layout.add_widget(widget);
    }
  }
};

struct UiFrame {
  UiFrame() {
    // Set before the filter is created, so that Dear ImGui's allocations from its context onward
    // go through the counting allocator.
    ImGui::SetAllocatorFunctions(imgui_alloc, imgui_free);
    filter = std::make_unique<imgui::ImFilter>();
    // With no ini file, no saved window layout is loaded or written between runs.
    ImGui::GetIO().IniFilename = nullptr;
    host =
        std::make_unique<k5::ImContextBase>(std::make_shared<test::FakeAppService>(), std::make_unique<BenchWidgets>());
    host->popups().add_popup(std::make_unique<k5::CreateStreamerPopUp>(true));
    // The callback captures this, which is why the destructor resets host and then filter
    // explicitly.
    filter->set_draw_callback([this] { host->draw(); });
    // device is declared first, so it is already initialized here; it is also destroyed last,
    // after the filter that refers to it.
    filter->init(std::make_unique<BenchFilterCommon>(*device));
    screen.size = {800, 600};
  }
  ~UiFrame() {
    host.reset();
    filter.reset();
  }
  backend::Filter::PassTarget render() { return filter->process(camera, screen, {}); }
  // Waits for the last frame's UI pass (a frame without area records none).
  void wait() {
    backend::Screen none;
    filter->process(camera, none, {});
  }
  // The same frame from Dear ImGui alone.
  void build_only() {
    // NewFrame needs a display size and a positive delta time.
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    host->draw();
    // Render ends the frame's draw data without any GPU work.
    ImGui::Render();
  }

  std::unique_ptr<backend::Device> device = backend::create_device();
  std::unique_ptr<imgui::ImFilter> filter;
  std::unique_ptr<k5::ImContextBase> host;
  backend::Camera camera;
  backend::Screen screen;
};

void BM_UiFrame(benchmark::State& state) {
  UiFrame ui;
  // Warm-up frames, outside the measurement.
  for (int i = 0; i < 20; ++i) ui.render();  // windows laid out, meshes and buffers grown
  // Lets the warm-up's last UI pass finish before anything is timed.
  ui.wait();

  // The best of several batches, so that a busy machine does not flatter the ratio.
  constexpr int baseline_frames = 100;
  // Starting at 1e9 lets the first batch always set the minimum.
  double baseline_ms = 1e9;
  const std::uint64_t baseline_allocations = allocations;
  for (int batch = 0; batch < 5; ++batch) {
    const double start = thread_cpu_ms();
    for (int i = 0; i < baseline_frames; ++i) ui.build_only();
    // 150 ms of thread CPU over 100 frames gives 1.5 ms per frame.
    baseline_ms = std::min(baseline_ms, (thread_cpu_ms() - start) / baseline_frames);
  }
  // The allocation count covers all five batches, so it is divided by 5 × 100 = 500 frames.
  const double baseline_allocs = static_cast<double>(allocations - baseline_allocations) / (5 * baseline_frames);

  std::uint64_t frame_allocations = 0;
  double frame_cpu_ms = 0.0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    const std::uint64_t before = allocations;
    const double start = thread_cpu_ms();
    ui.render();
    // Thread CPU time leaves out time spent blocked or on other threads.
    frame_cpu_ms += thread_cpu_ms() - start;
    frame_allocations += allocations - before;
    ++frames;
    state.PauseTiming();
    // Paused, so each timed render starts after the previous frame's UI pass is done.
    ui.wait();
    state.ResumeTiming();
  }
  // frames is never zero here, because the benchmark runs a fixed 300 iterations.
  const double per_frame = frame_cpu_ms / static_cast<double>(frames);
  state.counters["frame_cpu_ms"] = per_frame;
  state.counters["imgui_only_cpu_ms"] = baseline_ms;
  // 1.8 ms against a 0.6 ms baseline gives a ratio of 3.
  state.counters["ratio"] = per_frame / baseline_ms;
  state.counters["allocs_per_frame"] = static_cast<double>(frame_allocations) / static_cast<double>(frames);
  state.counters["imgui_only_allocs"] = baseline_allocs;
  // Taken from the draw data of the most recent ImGui::Render call.
  state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
}
BENCHMARK(BM_UiFrame)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
