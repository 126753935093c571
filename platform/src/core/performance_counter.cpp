/*
 * Serves the performance counter from CLOCK_MONOTONIC in nanoseconds, so the fixed frequency of
 * 1e9 turns a count difference straight into seconds.
 */
#include <time.h>

#include "platform/win32_time.hpp"

namespace {
constexpr LONGLONG kNanosecondsPerSecond = 1'000'000'000;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // At 1e9 per second, the signed 64-bit count holds about 292 years of uptime.
  count->QuadPart = LONGLONG{now.tv_sec} * kNanosecondsPerSecond + now.tv_nsec;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  frequency->QuadPart = kNanosecondsPerSecond;
  return TRUE;
}
