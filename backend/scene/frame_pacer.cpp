#include "backend/scene/frame_pacer.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>

#include "foundation/loggers.hpp"

namespace corvan::backend {

FramePacer::FramePacer(std::uint32_t max_in_flight_, Gpu gpu_)
    : max_in_flight(std::max<std::uint32_t>(max_in_flight_, 1)), gpu(std::move(gpu_)) {
  // A wait of its own for every frame in flight, plus one for the waiter that
  // has just finished and not yet come back: each frame's wait then begins as
  // soon as the frame reaches the queue, never lumped with the next frame's.
  try {
    for (std::uint64_t i = 0; i <= max_in_flight; ++i) waiters.emplace_back([this] { run(); });
  } catch (...) {
    stop();
    throw;
  }
}

FramePacer::~FramePacer() {
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return in_queue == submitted; });
  }
  stop();
}

void FramePacer::stop() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  changed.notify_all();
  for (std::thread& waiter : waiters) waiter.join();
}

void FramePacer::begin_frame() {
  std::unique_lock lock(mutex);
  changed.wait(lock, [this] { return completed + max_in_flight > submitted; });
}

void FramePacer::end_frame() {
  {
    std::lock_guard lock(mutex);
    ++submitted;
  }
  try {
    gpu.when_queued([this] { queued(); });
  } catch (...) {
    // Not handed over: the frame counts as queued now rather than never.
    queued();
  }
}

std::uint64_t FramePacer::frames_submitted() const {
  std::lock_guard lock(mutex);
  return submitted;
}

std::uint64_t FramePacer::frames_completed() const {
  std::lock_guard lock(mutex);
  return completed;
}

void FramePacer::queued() {
  {
    std::lock_guard lock(mutex);
    ++in_queue;
  }
  changed.notify_all();
}

// Waits for the GPU off the main thread, so that the main thread goes on with
// the next frame while the GPU works on this one. Each frame gets a wait of
// its own as soon as it reaches the queue; the GPU runs its queue in order,
// so a later frame done means every earlier one is done too.
void FramePacer::run() {
  std::unique_lock lock(mutex);
  for (;;) {
    changed.wait(lock, [this] { return stopping || in_queue > waited; });
    if (stopping) return;
    const std::uint64_t reached = ++waited;
    lock.unlock();
    try {
      gpu.wait_for(reached);
    } catch (const std::exception& e) {
      // A wait that fails must not hold the main loop for good: the frames count as done.
      if (!failure_logged.exchange(true)) logger()->error("Waiting for the GPU failed: {}", e.what());
    }
    lock.lock();
    completed = std::max(completed, reached);
    changed.notify_all();
  }
}

}  // namespace corvan::backend
