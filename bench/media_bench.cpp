// A player pulling 1920 x 1080 RGBA frames from a source through two
// pass-through filters to its consumer: frames per second, heap allocations
// per frame once the pools are warm, and the cost per frame against one
// memcpy of the frame. Beside it, an idle engine: the CPU its workers use in
// % of one core and how often they wake per update.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "counting_new.hpp"
#include "media/frame_pool.hpp"
#include "media/interfaces.hpp"
#include "media/media_manager.hpp"
#include "media/media_player.hpp"
#include "media/task_scheduler.hpp"

using bench_support::allocations;

namespace {

using namespace corvan::media;
namespace utils = corvan::utils;

constexpr utils::ImgSize kSize{1920, 1080};

// Hands out one pooled frame per request, stamped 1 us after the previous one,
// the way a capture source hands over the frame it has just grabbed.
class FrameSource : public IMediaSource, public IVideoStream, public std::enable_shared_from_this<FrameSource> {
 public:
  std::uint32_t video_stream_count() override { return 1; }
  std::uint32_t audio_stream_count() override { return 0; }
  std::optional<VideoFrame> read_video_frame(std::uint32_t) override { return {}; }
  std::optional<AudioFrame> read_audio_frame(std::uint32_t) override { return {}; }
  std::set<int> source_kinds() override { return {kLiveSource}; }
  bool set_state(const PlayState&) override { return true; }
  PlayState state() override { return PlayState::playing; }
  std::shared_ptr<IVideoStream> video_stream(std::uint32_t) override { return shared_from_this(); }
  std::shared_ptr<IAudioStream> audio_stream(std::uint32_t) override { return nullptr; }

  std::uint32_t stream_id() override { return 0; }
  ReadResult<VideoFrame> read() override {
    if (!armed_.exchange(false)) return {read_no_frame, std::nullopt};
    ResourcePtr<Image> image = pool_.get_frame(meta_);
    std::memcpy(image.payload->data.data(), &next_pts_, sizeof(next_pts_));
    return {read_frame, VideoFrame{VideoFrameMetaData{next_pts_++, utils::pix::RGBA8}, std::move(image)}};
  }
  std::optional<std::uint64_t> optional_value_a() override { return {}; }
  utils::ImgSize size() override { return kSize; }
  std::optional<std::uint64_t> optional_value_b() override { return {}; }
  std::optional<std::uint64_t> optional_value_c() override { return {}; }

  void arm() { armed_ = true; }
  bool armed() const { return armed_; }

 private:
  VideoFramePool pool_;
  utils::ImageMetaData meta_{kSize, utils::pix::RGBA8};
  std::atomic<bool> armed_{false};
  std::uint64_t next_pts_ = 1;
};

class PassThrough : public IVideoSource::IFilter {
 public:
  void process(Image& image) override { benchmark::DoNotOptimize(image.data.data()); }
};

double memcpy_seconds_per_frame() {
  const std::size_t bytes = kSize.width * kSize.height * 4;
  std::vector<std::uint8_t> from(bytes, 1);
  std::vector<std::uint8_t> to(bytes, 0);
  // The best of several batches, so a busy machine does not flatter the ratio.
  constexpr int kBatches = 5;
  constexpr int kRounds = 20;
  double best = 1e9;
  for (int batch = 0; batch < kBatches; ++batch) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
      from[0] = static_cast<std::uint8_t>(i);
      std::memcpy(to.data(), from.data(), bytes);
      benchmark::ClobberMemory();
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRounds);
  }
  return best;
}

void BM_PlayerFrames(benchmark::State& state) {
  TaskScheduler scheduler(2);
  auto source = std::make_shared<FrameSource>();
  MediaPlayerImpl player(source, &scheduler);
  IVideoSource* video = player.video_source(0);
  video->add_filter(std::make_unique<PassThrough>());
  video->add_filter(std::make_unique<PassThrough>());
  player.play();

  // One frame through the whole chain: the update posts the fetch, the
  // fetch notifies the processor, the processed frame is taken as the
  // render loop would. Waits block on the queues' counters, never spin.
  const auto one_frame = [&] {
    source->arm();
    do {
      player.update();
      player.fetcher().wait_idle();
    } while (source->armed());  // the fetch found its position not yet past the last frame
    player.processor().wait_idle();
    std::optional<VideoFrame> frame = video->current_frame();
    if (!frame)
      state.SkipWithError("no processed frame");
    else
      benchmark::DoNotOptimize(frame->resource.payload->data.data());
  };
  for (int i = 0; i < 50; ++i) one_frame();  // warm the pools and queues

  const double memcpy_s = memcpy_seconds_per_frame();
  const std::uint64_t allocations_before = allocations.load();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) one_frame();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double frames = static_cast<double>(state.iterations());

  state.counters["frames_per_s"] = frames / seconds;
  state.counters["allocs_per_frame"] = static_cast<double>(allocations.load() - allocations_before) / frames;
  state.counters["memcpy_us"] = memcpy_s * 1e6;
  state.counters["ratio_to_memcpy"] = seconds / frames / memcpy_s;
  player.stop();
}
BENCHMARK(BM_PlayerFrames)->Unit(benchmark::kMicrosecond)->UseRealTime();

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::int64_t process_sleeps() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

// An engine with nothing to drive, for two seconds once it has started: all
// it does is its periodic update.
void BM_IdleEngine(benchmark::State& state) {
  MediaManager manager;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its start-up is not idle time
  for (auto _ : state) {
    const double cpu_before = process_cpu_seconds();
    const std::int64_t sleeps_before = process_sleeps();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The measuring thread's own sleep is not the engine's.
    const auto sleeps = static_cast<double>(process_sleeps() - sleeps_before - 1);
    state.counters["cpu_percent_of_core"] = 100.0 * (process_cpu_seconds() - cpu_before) / wall;
    state.counters["wakes_per_update"] = sleeps / (wall * 1e9 / static_cast<double>(MediaManager::kUpdatePeriodNs));
  }
}
BENCHMARK(BM_IdleEngine)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
