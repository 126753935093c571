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

TEST(SteadyClock, WhatPassesBetweenTwoReadingsIsWhatTheSteadyClockSaw) {
  // Nanoseconds of the system's monotonic clock: what passes between two
  // readings lies between what the standard steady clock saw inside and
  // around them.
  using std::chrono::steady_clock;
  const auto outer_start = steady_clock::now();
  const std::int64_t first = steady_now_ns();
  const auto inner_start = steady_clock::now();
  std::int64_t last = first;
  while (steady_clock::now() - inner_start < std::chrono::milliseconds(5)) {
    const std::int64_t now = steady_now_ns();
    ASSERT_GE(now, last);
    last = now;
  }
  const auto inner_end = steady_clock::now();
  const std::int64_t second = steady_now_ns();
  const auto outer_end = steady_clock::now();
  const auto nanoseconds = [](steady_clock::duration d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  };
  EXPECT_GE(second, last);
  EXPECT_GE(second - first, nanoseconds(inner_end - inner_start));
  EXPECT_LE(second - first, nanoseconds(outer_end - outer_start));
}

}  // namespace
}  // namespace corvan::utils
