#pragma once
// A libswresample conversion between two audio formats (sample format,
// channel layout, rate). Used by one thread at a time.

#include <cstdint>

#include "media/frame.hpp"

struct SwrContext;

namespace corvan::media {

// FFmpeg's sample format for the info (refused: "Not Supported FFMPEG Sample Format").
int to_av_sample_format(const AudioInfo& info);
// FFmpeg's channel mask for the layout (refused: "Channel Layout conversion not present").
std::uint64_t to_av_channel_mask(ChannelLayout layout);

struct SwrFormats {
  AudioFormat in_format;
  AudioFormat out_format;
};

class SwrConverter {
 public:
  explicit SwrConverter(const SwrFormats& formats);
  ~SwrConverter();
  SwrConverter(const SwrConverter&) = delete;
  SwrConverter& operator=(const SwrConverter&) = delete;

  // Samples per channel written, or FFmpeg's negative error code.
  int convert(const std::uint8_t* const* in, int in_samples, std::uint8_t* const* out, int out_capacity);
  int out_samples(int in_samples);

  const AudioFormat& in_format() const { return in_format_; }
  const AudioFormat& out_format() const { return out_format_; }

 private:
  SwrContext* context_ = nullptr;
  AudioFormat in_format_;
  AudioFormat out_format_;
};

}  // namespace corvan::media
