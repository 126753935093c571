/*
 * Reads the performance counter as nanoseconds, with the counter's frequency queried once and
 * cached in a function-local static.
 */
#include "foundation/steady_clock.hpp"

#include "platform/win32_time.hpp"

namespace corvan::utils {

namespace {
std::int64_t counter_frequency() {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER value{};
    QueryPerformanceFrequency(&value);
    // A non-positive frequency is replaced by 1 so the divisions below never divide by zero.
    return value.QuadPart > 0 ? static_cast<std::int64_t>(value.QuadPart) : std::int64_t{1};
  }();
  return frequency;
}
}  // namespace

std::int64_t steady_now_ns() {
  LARGE_INTEGER value{};
  QueryPerformanceCounter(&value);
  const std::int64_t count = value.QuadPart;
  const std::int64_t frequency = counter_frequency();
  constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
  // Whole seconds and the remainder apart, so the product cannot overflow.
  return (count / frequency) * kNanosPerSecond + ((count % frequency) * kNanosPerSecond) / frequency;
}

}  // namespace corvan::utils
