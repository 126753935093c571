#pragma once
// The stream descriptions of a recording: what the streamer pop-up fills and
// the file-sink set-up of the modification tasks reads.

#include <cstdint>
#include <vector>

#include "foundation/image.hpp"

namespace corvan::k5 {

struct StreamTimeBase {
  std::uint32_t num = 0;
  std::uint32_t den = 0;
};

struct VideoStreamInfo {
  std::uint32_t bit_rate = 0;  // bits per second
  std::uint32_t gop = 0;       // frames between key frames
  StreamTimeBase time_base;    // seconds per frame as a fraction
  utils::ImgSize dimension;
};

struct AudioStreamInfo {
  std::uint32_t bit_rate = 0;  // bits per second
  StreamTimeBase time_base;
  std::uint32_t sample_rate = 0;  // Hz
};

}  // namespace corvan::k5
