#pragma once
// The engine clock (the last two frame times) and the steady clock that
// every timed part of the engine reads.

#include <chrono>
#include <cstdint>

namespace corvan::engine {

// Previous := current, current := `milliseconds`.
void engine_clock_set(const double& milliseconds);
// Current minus previous frame time.
std::chrono::duration<double, std::milli> engine_clock_delta();

// The high-resolution performance counter in nanoseconds.
std::int64_t steady_now_ns();
// The same in milliseconds.
double steady_now_ms();

}  // namespace corvan::engine
