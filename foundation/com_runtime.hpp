#pragma once
// The COM multithreaded apartment of the program's main thread.

namespace corvan::hal {

// Enters the apartment once; later calls return true at once. Throws
// std::runtime_error "Com Runtime Init Failed" when COM refuses.
bool init_runtime();
// Leaves the apartment when init_runtime entered it; always true. Must run on
// the thread that called init_runtime.
bool shutdown_runtime();

}  // namespace corvan::hal
