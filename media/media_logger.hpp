#pragma once
// The "media" logger through which players, streamers and the audio nodes report.

#include <string>

#include "foundation/loggers.hpp"

namespace corvan::media {

// Start-up hands the shared sinks; with none the logger is silent. A logger
// already registered under "media" is returned unchanged.
LoggerPtr setup_logger(const SinkList& sinks);
// A new logger of that name on a null sink, registered with spdlog.
LoggerPtr make_logger(const std::string& name);
// Runs once per process before the first lookup.
void init_logger();
LoggerPtr logger();

}  // namespace corvan::media
