#include "foundation/steady_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace corvan::utils {
namespace {

std::int64_t chrono_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The performance counter runs on the system's monotonic clock: a reading
// lies between two readings of the standard steady clock around it, in
// nanoseconds (not in counter ticks or microseconds).
TEST(SteadyClock, CountsNanosecondsOfTheMonotonicClockAndNeverGoesBack) {
  std::int64_t previous = steady_now_ns();
  for (int i = 0; i < 1000; ++i) {
    const std::int64_t before = chrono_now_ns();
    const std::int64_t now = steady_now_ns();
    const std::int64_t after = chrono_now_ns();
    ASSERT_LE(before, now);
    ASSERT_LE(now, after);
    ASSERT_GE(now, previous);
    previous = now;
  }
}

}  // namespace
}  // namespace corvan::utils
