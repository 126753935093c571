#pragma once
// The stream descriptions of a recording: what the streamer pop-up fills and
// the file-sink set-up of the modification tasks reads.

#include <cstdint>
#include <vector>

#include "foundation/image.hpp"
#include "media/frame.hpp"

namespace corvan::k5 {

struct StreamTimeBase {
  std::uint32_t num = 0;
  std::uint32_t den = 0;
  friend bool operator==(const StreamTimeBase&, const StreamTimeBase&) = default;
};

struct VideoStreamInfo {
  std::uint32_t bit_rate = 0;  // bits per second
  std::uint32_t gop = 0;       // frames between key frames
  StreamTimeBase time_base;    // seconds per frame as a fraction
  utils::ImgSize dimension;
  utils::PixelFormat format = utils::pix::YUV420P;  // of the frames the sink encodes
  friend bool operator==(const VideoStreamInfo&, const VideoStreamInfo&) = default;
};

struct AudioStreamInfo {
  std::uint32_t bit_rate = 0;  // bits per second
  StreamTimeBase time_base;
  std::uint32_t sample_rate = 0;  // Hz
  media::AudioInfo format;        // the media engine's default sample format
  friend bool operator==(const AudioStreamInfo&, const AudioStreamInfo&) = default;
};

}  // namespace corvan::k5
