#pragma once
// Waiting in the capture tests: for a condition that another thread (a
// capture thread, the frame-receive task, the X server) makes true.

#include <chrono>
#include <functional>
#include <thread>

namespace capture_test {

// Checks `done` every 2 ms until it holds or `limit` passed.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace capture_test
