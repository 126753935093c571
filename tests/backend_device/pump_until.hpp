#pragma once
// Window tests wait for what the X server delivers by pumping messages.

#include <chrono>
#include <functional>
#include <thread>

#include "backend/device/window.hpp"
#include "platform/win32.hpp"

namespace corvan::backend::test {

// Pumps the calling thread's messages until `done` holds or 5 s passed.
inline bool pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) pump_messages();
    if (done()) return true;
    std::this_thread::yield();
  }
  return false;
}

}  // namespace corvan::backend::test
