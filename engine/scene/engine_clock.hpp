#pragma once
// The engine clock (the last two frame times) and the steady clock that
// every timed part of the engine reads.

#include <chrono>
#include <cstdint>

#include "foundation/steady_clock.hpp"

namespace corvan::engine {

// Previous := current, current := `milliseconds`.
void engine_clock_set(const double& milliseconds);
// Current minus previous frame time.
std::chrono::duration<double, std::milli> engine_clock_delta();

using utils::steady_now_ns;
// The steady clock in milliseconds.
double steady_now_ms();

}  // namespace corvan::engine
