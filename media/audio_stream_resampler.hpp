#pragma once
// Brings one audio stream of a source to the players' working format (planar
// float stereo at 48,000 Hz) in frames of 1024 samples.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "media/frame.hpp"
#include "media/frame_pool.hpp"
#include "media/swr_converter.hpp"

namespace corvan::media {

class AudioStreamResampler {
 public:
  static constexpr std::uint32_t kFrameSamples = 1024;
  static constexpr std::uint32_t kQueueSamples = 5 * kFrameSamples;
  static constexpr std::uint64_t kOutputRate = 48'000;
  static constexpr std::size_t kMaxChannels = 10;

  AudioStreamResampler(const AudioFormat& in_format, AudioFramePool* pool);

  // True when at least one output frame was completed. Frames of another
  // format than the stream's are dropped; conversion output beyond the room
  // left in the sample queues stays inside the converter for the next feed.
  bool feed(const AudioFrame& frame);
  std::optional<ResourcePtr<Sample>> take_finished();

  static AudioFormat output_format() { return AudioFormat(audio_format::F32P_STEREO, kOutputRate); }

 private:
  struct SampleQueue {
    std::array<float, kQueueSamples> samples{};
    std::uint32_t count = 0;
  };

  SwrConverter converter_;
  std::uint32_t frame_size_ = kFrameSamples;
  std::array<SampleQueue, 2> queues_;
  std::uint64_t out_rate_ = kOutputRate;
  AudioFramePool* pool_;
  std::deque<ResourcePtr<Sample>> finished_;
};

}  // namespace corvan::media
