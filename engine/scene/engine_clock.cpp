#include "engine/scene/engine_clock.hpp"

#include "platform/win32_time.hpp"

namespace corvan::engine {

namespace {
double previous_ms = 0.0;
double current_ms = 0.0;

std::int64_t counter_frequency() {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER value{};
    QueryPerformanceFrequency(&value);
    return static_cast<std::int64_t>(value.QuadPart);
  }();
  return frequency;
}
}  // namespace

void engine_clock_set(const double& milliseconds) {
  previous_ms = current_ms;
  current_ms = milliseconds;
}

std::chrono::duration<double, std::milli> engine_clock_delta() {
  return std::chrono::duration<double, std::milli>(current_ms - previous_ms);
}

std::int64_t steady_now_ns() {
  LARGE_INTEGER value{};
  QueryPerformanceCounter(&value);
  const std::int64_t count = value.QuadPart;
  const std::int64_t frequency = counter_frequency();
  constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
  // Whole seconds and the remainder apart, so the product cannot overflow.
  return (count / frequency) * kNanosPerSecond + ((count % frequency) * kNanosPerSecond) / frequency;
}

double steady_now_ms() { return static_cast<double>(steady_now_ns()) / 1'000'000.0; }

}  // namespace corvan::engine
