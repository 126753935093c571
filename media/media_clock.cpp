/*
 * Serves the engine's time base: a hook function held atomically and read on every query, with
 * steady-clock nanoseconds whenever no hook is set.
 */
#include "media/media_clock.hpp"

#include <atomic>
#include <chrono>

namespace corvan::media {

namespace {
std::atomic<TimeSource> time_source{nullptr};
}  // namespace

std::int64_t now_ns() {
  if (TimeSource source = time_source.load(std::memory_order_acquire)) return source();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void set_time_source(TimeSource source) { time_source.store(source, std::memory_order_release); }

}  // namespace corvan::media
