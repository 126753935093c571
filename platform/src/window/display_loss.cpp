#include "platform/display_loss.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<DisplayLostHandler> lost_handler{nullptr};

int on_io_error(Display*) {
  static std::atomic<bool> entered{false};
  thread_local bool in_handler = false;
  // The handler's own X call failing: end now.
  if (in_handler) _exit(1);
  in_handler = true;
  // The first thread to notice ends the process; any other waits for that.
  if (entered.exchange(true)) {
    for (;;) pause();
  }
  if (DisplayLostHandler handler = lost_handler.load()) handler();
  _exit(1);
}

}  // namespace

void set_display_lost_handler(DisplayLostHandler handler) {
  lost_handler.store(handler);
  XSetIOErrorHandler(on_io_error);
}

}  // namespace platform
