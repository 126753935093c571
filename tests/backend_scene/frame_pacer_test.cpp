// Frame pacing against a GPU the test runs by hand: a frame begins only once
// the GPU has run all frames but the last one.
#include "backend/scene/frame_pacer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace corvan::backend {
namespace {

// A GPU whose queue runs only as far as the test lets it.
class ManualGpu {
 public:
  FramePacer::Gpu gpu() {
    return {[](std::function<void()>&& done) { done(); },
            [this](std::uint64_t frames) {
              std::unique_lock lock(mutex);
              changed.wait(lock, [&] { return static_cast<std::uint64_t>(run) >= frames; });
            }};
  }
  void run_to(int frames) {
    {
      std::lock_guard lock(mutex);
      run = frames;
    }
    changed.notify_all();
  }
  int frames_run() {
    std::lock_guard lock(mutex);
    return run;
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  int run = 0;
};

// Frames begun on a thread of their own, with the GPU's progress at each begin.
class Producer {
 public:
  Producer(FramePacer& pacer, ManualGpu& gpu, int frames) {
    worker = std::async(std::launch::async, [&pacer, &gpu, frames, this] {
      for (int i = 0; i < frames; ++i) {
        pacer.begin_frame();
        const int run = gpu.frames_run();
        {
          std::lock_guard lock(mutex);
          run_at_begin.push_back(run);
        }
        changed.notify_all();
        pacer.end_frame();
      }
    });
  }
  bool wait_for_begun(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return run_at_begin.size() >= count; });
  }
  std::vector<int> finish() {
    worker.get();
    return run_at_begin;
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> run_at_begin;
  std::future<void> worker;
};

TEST(FramePacerTest, AFrameBeginsOnlyWhenTheGpuHasRunAllButTheLastFrame) {
  for (const std::uint32_t in_flight : {1u, 2u, 3u}) {
    SCOPED_TRACE(in_flight);
    ManualGpu gpu;
    FramePacer pacer(in_flight, gpu.gpu());
    constexpr int kFrames = 12;
    Producer producer(pacer, gpu, kFrames);
    // The GPU moves one frame at a time, each step once the frames it allows have begun.
    for (int run = 0; run + static_cast<int>(in_flight) < kFrames; ++run) {
      ASSERT_TRUE(producer.wait_for_begun(static_cast<std::size_t>(run) + in_flight)) << "stuck with " << run << " run";
      gpu.run_to(run + 1);
    }
    gpu.run_to(kFrames);
    const std::vector<int> run_at_begin = producer.finish();
    ASSERT_EQ(run_at_begin.size(), static_cast<std::size_t>(kFrames));
    for (int frame = 0; frame < kFrames; ++frame) {
      EXPECT_GE(run_at_begin[static_cast<std::size_t>(frame)], frame - static_cast<int>(in_flight) + 1)
          << "frame " << frame << " began with too many frames unfinished";
    }
    EXPECT_EQ(pacer.frames_submitted(), static_cast<std::uint64_t>(kFrames));
  }
}

TEST(FramePacerTest, AFailingWaitCountsTheFramesAsDone) {
  FramePacer::Gpu gpu{[](std::function<void()>&& done) { done(); },
                      [](std::uint64_t) { throw std::runtime_error("device lost"); }};
  // One frame in flight: every begin waits until all frames before it are done.
  FramePacer pacer(1, std::move(gpu));
  for (int i = 0; i < 8; ++i) {
    pacer.begin_frame();
    pacer.end_frame();
  }
  pacer.begin_frame();
  EXPECT_EQ(pacer.frames_submitted(), 8u);
  EXPECT_EQ(pacer.frames_completed(), 8u);
}

TEST(FramePacerTest, AFrameThatCannotBeHandedOverStillCountsAsQueued) {
  std::mutex mutex;
  std::vector<std::uint64_t> waited_for;
  FramePacer::Gpu gpu{[](std::function<void()>&&) { throw std::runtime_error("worker gone"); },
                      [&](std::uint64_t frames) {
                        std::lock_guard lock(mutex);
                        waited_for.push_back(frames);
                      }};
  {
    FramePacer pacer(1, std::move(gpu));
    for (int i = 0; i < 5; ++i) {
      pacer.begin_frame();
      pacer.end_frame();
    }
    // Queued frames are waited for and done, so the next frame may begin.
    pacer.begin_frame();
    EXPECT_EQ(pacer.frames_completed(), 5u);
    // Leaving the scope must not wait for hand-overs that will never come.
  }
  std::lock_guard lock(mutex);
  std::sort(waited_for.begin(), waited_for.end());
  EXPECT_EQ(waited_for, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace corvan::backend
