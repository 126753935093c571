// The running editor as the user gets it: the real program objects at the
// main window's 800 x 600. Reports the frame time of the default scene
// (median and 95th percentile over 300 frames, against the 15 ms frame), the
// CPU an idle editor uses in % of one core, beside an empty 15 ms loop, and
// the same with a still window of another program captured onto a screen,
// with and without other work busy on every core.
// The first argument 0 runs with the leaving out of unchanged GL work
// switched off (every command list and present executed, as before it
// existed), 1 with it on.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "backend/graph/device.hpp"
#include "backend/scene/render_backend.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/components/video_player_component.hpp"
#include "engine/scene/backend_slot.hpp"
#include "engine/scene/game_object.hpp"
#include "media_assets/media_assets.hpp"
#include "media_assets/window_source_creator.hpp"
#include "platform/testing_d3d.hpp"
#include "ui/context/im_context_base.hpp"
#include "ui/context/ui_context.hpp"
#include "ui/services/app_service.hpp"
#include "ui/services/tasks.hpp"
#include "ui/widgets/layout_manager.hpp"
#include "widgets/screen_display/screen_display.hpp"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct ThreadTimes {
  std::string name;
  double cpu_seconds = 0.0;
  long long switches = 0;  // voluntary context switches: how often it slept and was woken
};

// User and system time of each of the process's threads, by thread id, from
// /proc/self/task/<tid>/stat (fields 14 and 15, after the name in brackets).
std::map<int, ThreadTimes> thread_times() {
  std::map<int, ThreadTimes> times;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream file(entry.path() / "stat");
    std::string line;
    if (!std::getline(file, line)) continue;
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int index = 3; index <= 13; ++index) rest >> field;
    rest >> user >> system;
    long long switches = 0;
    std::ifstream status(entry.path() / "status");
    for (std::string row; std::getline(status, row);)
      if (row.rfind("voluntary_ctxt_switches:", 0) == 0) switches = std::stoll(row.substr(24));
    times[std::stoi(entry.path().filename().string())] = {line.substr(open + 1, close - open - 1),
                                                          static_cast<double>(user + system) / ticks, switches};
  }
  return times;
}

// Each thread's share of one core between two snapshots, busiest first, to
// stderr: the main thread is the one whose id is the process id.
void print_thread_split(const std::map<int, ThreadTimes>& before, const std::map<int, ThreadTimes>& after,
                        double wall) {
  struct Busy {
    double percent;
    double wakeups_per_second;
    int tid;
    bool operator<(const Busy& other) const { return percent > other.percent; }
  };
  std::vector<Busy> busy;
  for (const auto& [tid, now] : after) {
    const auto earlier = before.find(tid);
    const bool known = earlier != before.end();
    const double used = now.cpu_seconds - (known ? earlier->second.cpu_seconds : 0.0);
    const auto switches = now.switches - (known ? earlier->second.switches : 0);
    if (used > 0.0 || switches > 0) busy.push_back({100.0 * used / wall, static_cast<double>(switches) / wall, tid});
  }
  std::sort(busy.begin(), busy.end());
  std::fprintf(stderr, "idle CPU by thread (pid %d): tid, name, %% of one core, wake-ups a second\n",
               static_cast<int>(getpid()));
  for (const auto& thread : busy)
    std::fprintf(stderr, "  %7d %-16s %6.2f %8.1f\n", thread.tid, after.at(thread.tid).name.c_str(), thread.percent,
                 thread.wakeups_per_second);
}

double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
  return samples[index];
}

corvan::k5::App& app() {
  static corvan::k5::App instance;
  return instance;
}

// Frame times over 300 frames: median, 95th percentile and the median against
// the 15 ms frame. `step` runs before each frame.
template <class Step>
void time_frames(benchmark::State& state, Step&& step) {
  platform::testing::set_skip_unchanged_work(state.range(0) != 0);
  auto& engine = app().controller().engine_controller();
  for (int i = 0; i < 10; ++i) engine.run_frame();  // first frames make the window and pipelines
  std::vector<double> ms;
  for (auto _ : state) {
    ms.clear();
    for (int i = 0; i < 300; ++i) {
      step(i);
      const auto start = Clock::now();
      engine.run_frame();
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  state.counters["median_of_15ms"] = percentile(ms, 0.5) / 15.0;
}

// Work of one frame, without the loop's sleep, with nothing moving: the UI
// is drawn anew every frame (as when the pointer hovers a menu), the scene
// stays as it is.
void BM_FrameTime(benchmark::State& state) {
  time_frames(state, [](int) {});
}
BENCHMARK(BM_FrameTime)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The Screen Display's camera flying, as with a key held: it moves a step
// before every frame, so every camera picture and what shows it is new.
void BM_FrameTimeFlying(benchmark::State& state) {
  // The Screen Display finds its camera when it is first drawn.
  for (int i = 0; i < 2; ++i) app().controller().engine_controller().run_frame();
  auto widget = app().controller().ui_context().host().layout().find_widget("Screen Display");
  auto* display = dynamic_cast<corvan::k5::ScreenDisplay*>(widget.get());
  auto camera = display ? display->camera_object() : nullptr;
  auto transform = camera ? camera->get_component<corvan::engine::TranslationComponent>() : nullptr;
  if (!transform) {
    state.SkipWithError("no Screen Display camera");
    return;
  }
  time_frames(state, [&transform](int i) { transform->translate.x += (i / 50) % 2 ? -0.02f : 0.02f; });
}
BENCHMARK(BM_FrameTimeFlying)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// What the editor's GL thread carried out and left out so far.
platform::testing::WorkCounts gpu_counts() {
  return platform::testing::work_counts(corvan::engine::get_backend()->device()->d3d_device());
}

// Every core kept busy by a process of its own, as other programs on a
// loaded machine would, until the object goes. The children only spin: after
// a fork of a process with threads, nothing else is safe.
class BusyMachine {
 public:
  BusyMachine() {
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
      const pid_t child = fork();
      if (child == 0) {
        for (std::uint64_t n = 0;; ++n) benchmark::DoNotOptimize(n);
      }
      if (child > 0) children_.push_back(child);
    }
  }
  ~BusyMachine() {
    for (const pid_t child : children_) kill(child, SIGKILL);
    for (const pid_t child : children_) waitpid(child, nullptr, 0);
  }
  BusyMachine(const BusyMachine&) = delete;
  BusyMachine& operator=(const BusyMachine&) = delete;

 private:
  std::vector<pid_t> children_;
};

// The paced main loop for ten seconds: the CPU of the whole process, all
// threads (the GL thread and the rasteriser's included), and, per frame, the
// command lists, presents and uploads carried out and the round trips to the
// X server they made.
void measure_paced_loop(benchmark::State& state) {
  auto& engine = app().controller().engine_controller();
  for (int i = 0; i < 10; ++i) engine.run_frame();
  for (auto _ : state) {
    engine.stop_requested = false;
    std::thread stopper([&engine] {
      std::this_thread::sleep_for(std::chrono::seconds(10));
      engine.stop();  // a plain flag, as the close question sets it; read once per frame
    });
    // The line lets a profiler attach for the loop alone.
    std::fprintf(stderr, "idle loop runs for 10 s (pid %d)\n", static_cast<int>(getpid()));
    const auto counts_before = gpu_counts();
    const auto threads_before = thread_times();
    const double cpu_before = cpu_seconds();
    const auto start = Clock::now();
    engine.run();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu_after = cpu_seconds();
    print_thread_split(threads_before, thread_times(), wall);
    stopper.join();
    state.counters["cpu_percent_of_core"] = 100.0 * (cpu_after - cpu_before) / wall;
    const auto counts_after = gpu_counts();
    // Each frame presents the main window once, shown or left out.
    const double frames =
        std::max<double>(1.0, static_cast<double>(counts_after.presents_shown + counts_after.presents_skipped -
                                                  counts_before.presents_shown - counts_before.presents_skipped));
    state.counters["frames"] = frames;
    state.counters["lists_run_per_frame"] =
        static_cast<double>(counts_after.lists_run - counts_before.lists_run) / frames;
    state.counters["presents_shown_per_frame"] =
        static_cast<double>(counts_after.presents_shown - counts_before.presents_shown) / frames;
    state.counters["uploads_per_frame"] =
        static_cast<double>(counts_after.uploads_run - counts_before.uploads_run) / frames;
    state.counters["round_trips_per_frame"] =
        static_cast<double>(counts_after.server_round_trips - counts_before.server_round_trips) / frames;
  }
}

// Nothing moving.
void BM_IdleCpu(benchmark::State& state) {
  platform::testing::set_skip_unchanged_work(state.range(0) != 0);
  measure_paced_loop(state);
}
BENCHMARK(BM_IdleCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// A window of another program that never changes, on the X server the
// editor runs on, captured and shown on a plane beside the default scene.
// Made once; the benchmarks after the first find it there.
bool show_still_window() {
  static bool shown = [] {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    constexpr const char* kTitle = "Halvern still window";
    const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 820, 0, 320, 240, 0, 0, 0x3060a0);
    XStoreName(display, window, kTitle);
    XMapRaised(display, window);
    XSync(display, False);
    auto& controller = app().controller();
    corvan::k5::MediaAssets* assets = controller.backend().workspace_media_assets();
    if (assets == nullptr) return false;
    std::shared_ptr<corvan::media::IMediaSource> source;
    for (corvan::k5::SourceCreator* creator : assets->source_creators()) {
      if (creator->display_name() != "Window Source") continue;
      const auto made = creator->create_by_id(corvan::k5::WindowSourceCreator::id_of(kTitle));
      if (made.source) assets->add_source(creator->display_name(), made);
      source = made.source;
    }
    if (!source) return false;
    auto& creation = controller.ui_context().host().popups().app_service()->action_tasks().creation();
    creation.add_plane();
    auto plane = controller.engine_controller().scene.find_object("Plane");
    if (!plane) return false;
    auto transform = plane->get_component<corvan::engine::TranslationComponent>();
    transform->translate = {-2.2f, 0.3f, -1.0f};
    transform->scale = {1.6f, 1.2f, 1.0f};
    if (!creation.add_video_player(plane, source)) return false;
    // Its first frames arrive and are drawn.
    for (int i = 0; i < 100; ++i) controller.engine_controller().run_frame();
    return true;
  }();
  return shown;
}

// The still window beside the idle editor; the second argument 1 with every
// core busy meanwhile.
void BM_StillWindowCpu(benchmark::State& state) {
  if (!show_still_window()) {
    state.SkipWithError("no X display to capture a window from");
    return;
  }
  platform::testing::set_skip_unchanged_work(state.range(0) != 0);
  std::optional<BusyMachine> busy;
  if (state.range(1) != 0) busy.emplace();
  measure_paced_loop(state);
}
BENCHMARK(BM_StillWindowCpu)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Baseline: the same 15 ms pacing around no work at all, in a process of its
// own, so that no thread of an earlier benchmark still finishing its work counts.
void BM_IdleCpuEmptyLoop(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
      for (auto frame = Clock::now(); frame < start + std::chrono::seconds(10); frame += std::chrono::milliseconds(15))
        std::this_thread::sleep_until(frame + std::chrono::milliseconds(15));
      _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu =
        usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
  }
}
BENCHMARK(BM_IdleCpuEmptyLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
