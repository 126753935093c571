/*
 * Both calls share the registered name "engine", so whichever runs first creates it.
 */
#include "engine/scene/logger.hpp"

namespace corvan::engine {

LoggerPtr setup_logger(SinkList sinks) { return logging::setup_named("engine", sinks, true); }

LoggerPtr logger() { return logging::get_or_setup("engine", true); }

}  // namespace corvan::engine
