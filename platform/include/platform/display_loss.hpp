#pragma once
// The X server behind the windows can go away under the running program (the
// session ends, the server is killed). Xlib cannot carry on over a closed
// connection: left to itself it ends the process with exit(), which runs the
// static destructors while other threads still use what they tear down. The
// program gets one call instead, on whichever thread noticed the loss, to save
// what it can (its log); when that call returns, the process ends at once
// with status 1, without destructors, on every thread.

namespace platform {

using DisplayLostHandler = void (*)();

// Installs the handler for every connection to the X server, opened before or
// after. Only the first loss calls it; threads that notice the loss later wait
// for the process to end.
void set_display_lost_handler(DisplayLostHandler handler);

}  // namespace platform
