// Capture of a 1920 x 1080 window of another program under the X server,
// from the server to the window source's ring: frames per second, CPU time of
// this process per frame and heap allocations per frame, against the
// baseline of one copy of the frame with the RGBA swizzle (what reading the
// shared-memory segment into an RGBA frame must cost at the least).
//
// Needs $DISPLAY; the test windows program plays the captured program and
// repaints its window every 10 ms.

#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "counting_new.hpp"
#include "media/screen/win_source.hpp"
#include "platform/testing.hpp"
#include "support/test_windows_app.hpp"

using bench_support::allocations;

namespace {

using namespace corvan;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Frames of a 1920 x 1080 window through the window source, as a player reads them.
void BM_WindowCaptureToRing(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr ||
      !platform::testing::use_display_backend(platform::testing::DisplayBackendKind::X11)) {
    state.SkipWithError("needs an X server ($DISPLAY)");
    return;
  }
  corvan::test::TestWindowsApp app;
  app.open("big", kWidth, kHeight, "3060c0", "c06030", "Capture Bench Full HD");
  app.command("animate big on");
  auto source = screen::create_window_source(screen::Window_pms{"Capture Bench Full HD", 0, 0, 0}, 0);
  if (!source) {
    state.SkipWithError("the window was not found");
    return;
  }
  auto stream = source->video_stream(0);
  source->set_state(media::PlayState::playing);
  // Warm up: the first frames make the staging texture and fill the pools.
  for (int warm = 0; warm < 10;) {
    if (stream->read().status == media::read_frame) ++warm;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::uint64_t frames = 0;
  const std::uint64_t allocations_before = allocations.load();
  const double cpu_before = process_cpu_seconds();
  const auto wall_before = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // One frame per iteration, waited for as a player's fetch task polls.
    for (;;) {
      auto result = stream->read();
      if (result.status == media::read_frame) {
        benchmark::DoNotOptimize(result.frame->resource.payload->data.data());
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ++frames;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  const double cpu = process_cpu_seconds() - cpu_before;
  source->set_state(media::PlayState::stopped);
  state.counters["fps"] = static_cast<double>(frames) / wall;
  state.counters["cpu_ms_per_frame"] = cpu * 1000.0 / static_cast<double>(frames);
  state.counters["cores"] = cpu / wall;
  state.counters["allocs_per_frame"] =
      static_cast<double>(allocations.load() - allocations_before) / static_cast<double>(frames);
}
BENCHMARK(BM_WindowCaptureToRing)->Iterations(150)->Unit(benchmark::kMillisecond)->UseRealTime();

// The least a frame costs: the server's pixels (blue in the low byte)
// swizzled into RGBA with alpha 255, in one pass.
void BM_BaselineCopyWithSwizzle(benchmark::State& state) {
  std::vector<std::uint32_t> source(std::size_t{kWidth} * kHeight, 0x00c06030u);
  std::vector<std::uint32_t> target(source.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < source.size(); ++i) {
      const std::uint32_t p = source[i];
      target[i] = ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16) | 0xFF000000u;
    }
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size() * 4));
}
BENCHMARK(BM_BaselineCopyWithSwizzle)->Unit(benchmark::kMillisecond);

// One plain copy of the frame.
void BM_BaselineMemcpy(benchmark::State& state) {
  std::vector<std::uint8_t> source(std::size_t{kWidth} * kHeight * 4, 7);
  std::vector<std::uint8_t> target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_BaselineMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace
