#pragma once
// Bounds how far the GPU may fall behind the frames handed to it. Submitting
// is cheap and never waits, so without a bound a GPU slower than the main
// loop collects seconds of queued frames: the picture on screen lags ever
// further behind the scene. With a bound of two frames, frame N is submitted
// only once the GPU has run frame N - 2, the usual swap-chain frame latency.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvan::backend {

class FramePacer {
 public:
  struct Gpu {
    // Calls its argument once everything submitted so far has reached the
    // GPU's queue; the calls come in the order they were asked for.
    std::function<void(std::function<void()>&&)> when_queued;
    // Blocks until the GPU has run at least the first `frames` frames handed
    // to it; waiting for everything queued so far does.
    std::function<void(std::uint64_t frames)> wait_for;
  };

  // `max_in_flight` of at least 1: the number of submitted frames the GPU may
  // still be working on when the next one begins.
  FramePacer(std::uint32_t max_in_flight, Gpu gpu);
  // Waits for the queue hand-overs asked for, so none reaches a freed pacer;
  // the GPU behind `gpu` must still be running.
  ~FramePacer();
  FramePacer(const FramePacer&) = delete;
  FramePacer& operator=(const FramePacer&) = delete;

  // Before a frame submits anything: waits until the GPU has run all frames
  // but the last max_in_flight - 1.
  void begin_frame();
  // After a frame has submitted its work.
  void end_frame();

  std::uint64_t frames_submitted() const;
  std::uint64_t frames_completed() const;

 private:
  void queued();
  void run();
  void stop();

  const std::uint64_t max_in_flight;
  Gpu gpu;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t submitted = 0;  // end_frame calls
  std::uint64_t in_queue = 0;   // frames whose work has reached the GPU's queue
  std::uint64_t waited = 0;     // frames a wait has begun for, one wait per frame
  std::uint64_t completed = 0;  // frames the GPU has run
  bool stopping = false;
  std::atomic<bool> failure_logged{false};
  std::vector<std::thread> waiters;
};

}  // namespace corvan::backend
