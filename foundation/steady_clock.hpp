#pragma once
// The steady clock every timed part of the program reads.

#include <cstdint>

namespace corvan::utils {

// Nanoseconds of the high-resolution performance counter, in 64-bit integer
// arithmetic: a float of milliseconds since boot would lose a frame time's
// resolution within hours. Never goes back.
std::int64_t steady_now_ns();

}  // namespace corvan::utils
