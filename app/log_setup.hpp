#pragma once

namespace corvan::k5 {
// The program's first work on the main thread: one shared sink (the rotating
// log file, or the console when no log file can be made), every area's logger
// over it at level info, and the application logger "K5".
void setup_logging();
}  // namespace corvan::k5
