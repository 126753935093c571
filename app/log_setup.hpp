#pragma once
// The program's first work on the main thread: one shared sink (the rotating
// log file, or the colour console when no log file can be made), every area's
// logger over it at level info, and the application logger "K5".

#include <optional>
#include <string>

#include "foundation/loggers.hpp"

namespace corvan::k5 {

// The whole start-up sequence; ends with "Logs Setup Done" on "K5".
void setup_logs();
// The rotating log file on `path` (10 MiB, 5 files), or the colour console
// when there is no path or the file cannot be opened.
SinkPtr make_shared_sink(const std::optional<std::string>& path);
// Every area's logger over the one sink, in the fixed order, each at info.
void setup_area_loggers(const SinkPtr& sink);
// "K5" on the sink alone, installed as the program-wide application logger.
void setup_app_logger(const SinkPtr& sink);

}  // namespace corvan::k5
