// A player pulling 1920 x 1080 RGBA frames from a source through two
// pass-through filters to its consumer: frames per second, heap allocations
// per frame once the pools are warm, and the cost per frame against one
// memcpy of the frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "counting_new.hpp"
#include "media/frame_pool.hpp"
#include "media/interfaces.hpp"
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

}  // namespace
