/*
 * Converts each fed frame of one source stream into the output format and cuts the result into
 * fixed-size frames. feed runs the converter into two per-channel float queues, then moves every
 * full frame's worth into a pooled sample on a finished list, which take_finished hands out oldest
 * first. Queued samples carry over between feeds, so leftovers start the next frame.
 */
#include "media/audio_stream_resampler.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace corvan::media {

AudioStreamResampler::AudioStreamResampler(const AudioFormat& in_format, AudioFramePool* pool)
    : converter_(SwrFormats{in_format, output_format()}), pool_(pool) {}

bool AudioStreamResampler::feed(const AudioFrame& frame) {
  const Sample* payload = frame.resource.payload.get();
  // A frame without payload or samples completes nothing.
  if (!payload || payload->meta.samples() == 0) return false;
  if (!(payload->meta.format == converter_.in_format())) return false;

  const AudioInfo& info = payload->meta.format.info;
  if (info.channels > kMaxChannels) throw std::out_of_range("invalid array<T, N> subscript");
  std::array<const std::uint8_t*, kMaxChannels> in{};
  // Planar input holds one block per channel, so channel c starts c plane sizes in; interleaved
  // input gives every channel the start of the data.
  const std::size_t plane_bytes = info.channels ? payload->data.size() / info.channels : 0;
  for (std::uint32_t c = 0; c < info.channels; ++c) in[c] = payload->data.data() + (info.planar ? c * plane_bytes : 0);

  const auto in_samples = static_cast<int>(payload->meta.samples());
  // Room is what the fuller queue can still take, e.g. 5120 - 3000 = 2120 samples.
  const std::uint32_t room = kQueueSamples - std::max(queues_[0].count, queues_[1].count);
  const int estimate = converter_.out_samples(in_samples);
  const int capacity = std::min(estimate, static_cast<int>(room));
  std::array<std::uint8_t*, 2> out{reinterpret_cast<std::uint8_t*>(queues_[0].samples.data() + queues_[0].count),
                                   reinterpret_cast<std::uint8_t*>(queues_[1].samples.data() + queues_[1].count)};
  // A negative capacity is passed on as zero.
  const int converted = converter_.convert(in.data(), in_samples, out.data(), std::max(capacity, 0));
  if (converted > 0) {
    queues_[0].count += static_cast<std::uint32_t>(converted);
    queues_[1].count += static_cast<std::uint32_t>(converted);
  }
  if (queues_[0].count < frame_size_ || queues_[1].count < frame_size_) return false;

  const AudioMetaData out_meta(AudioFormat(audio_format::F32P_STEREO, out_rate_), frame_size_);
  // With 2500 samples queued this makes two frames and leaves 452, shifted to the front of each
  // queue.
  while (queues_[0].count >= frame_size_) {
    ResourcePtr<Sample> sample = pool_->get_frame(out_meta);
    const std::size_t plane = frame_size_ * sizeof(float);
    // The output is planar: the left queue fills the first 4096 bytes of the 8192-byte payload,
    // the right queue the second 4096.
    std::memcpy(sample.payload->data.data(), queues_[0].samples.data(), plane);
    std::memcpy(sample.payload->data.data() + plane, queues_[1].samples.data(), plane);
    for (SampleQueue& q : queues_) {
      std::copy(q.samples.begin() + frame_size_, q.samples.begin() + q.count, q.samples.begin());
      q.count -= frame_size_;
    }
    finished_.push_back(std::move(sample));
  }
  return true;
}

std::optional<ResourcePtr<Sample>> AudioStreamResampler::take_finished() {
  if (finished_.empty()) return std::nullopt;
  std::optional<ResourcePtr<Sample>> sample(std::move(finished_.front()));
  finished_.pop_front();
  return sample;
}

}  // namespace corvan::media
