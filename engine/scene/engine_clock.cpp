/*
 * Holds the last two frame times in file-level state shared by every caller; the first delta is
 * measured from zero.
 */
#include "engine/scene/engine_clock.hpp"

namespace corvan::engine {

namespace {
double previous_ms = 0.0;
double current_ms = 0.0;
}  // namespace

void engine_clock_set(const double& milliseconds) {
  previous_ms = current_ms;
  current_ms = milliseconds;
}

std::chrono::duration<double, std::milli> engine_clock_delta() {
  return std::chrono::duration<double, std::milli>(current_ms - previous_ms);
}

// 2'500'000 ns gives 2.5 ms.
double steady_now_ms() { return static_cast<double>(steady_now_ns()) / 1'000'000.0; }

}  // namespace corvan::engine
