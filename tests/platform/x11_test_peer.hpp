#pragma once
// The test's own connection to the X server, beside the layer's: it plays
// the other clients and the window manager. Include after GoogleTest, whose
// headers Xlib's macros (None, Bool, ...) would break.

#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace corvan::testing {

// Retried while a busy server turns connections away for a moment, as it
// does when many test programs connect at once.
inline Display* open_test_display() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    errno = 0;
    if (Display* display = XOpenDisplay(nullptr)) return display;
    if (errno != EAGAIN && errno != ECONNRESET && errno != EINTR) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

}  // namespace corvan::testing
