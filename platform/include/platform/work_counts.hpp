#pragma once

#include <cstdint>

namespace platform {

// What a device's GL thread carried out and left out since it started:
// command lists, uploads, copies, clears and draws outside lists whose
// outcome was in place, presents, and the round trips to the window system
// that presents made.
struct WorkCounts {
  std::uint64_t lists_run = 0;
  std::uint64_t lists_skipped = 0;
  std::uint64_t uploads_skipped = 0;
  std::uint64_t ops_skipped = 0;  // copies, clears and draws outside command lists
  std::uint64_t presents_shown = 0;
  std::uint64_t presents_skipped = 0;
  // Waits for the X server's answer on presents' behalf: a window's size, a frame taken.
  std::uint64_t server_round_trips = 0;
  // Writes of the CPU's bytes into buffers and textures carried out (a video frame, constants).
  std::uint64_t uploads_run = 0;
};

}  // namespace platform
