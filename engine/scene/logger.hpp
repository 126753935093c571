#pragma once
// The "engine" logger that every part of the engine writes to.

#include "foundation/loggers.hpp"

namespace corvan::engine {

// The registered "engine" logger; made on the console when nobody set it up.
LoggerPtr logger();
// The registered "engine" logger when there is one; otherwise a new one on
// `sinks` (a colour console logger when the list is empty).
LoggerPtr setup_logger(SinkList sinks);

}  // namespace corvan::engine
