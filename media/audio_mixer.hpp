#pragma once
// Adds the audio of any number of inputs into one stream of fixed-size
// frames paced by the clock. Every input must be in the mixer's format.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media/frame.hpp"
#include "media/frame_pool.hpp"
#include "media/lock_buffer.hpp"

namespace corvan::media {

class AudioMixer {
 public:
  AudioMixer(const std::shared_ptr<AudioRing>& output, const AudioFormat& format, std::uint32_t frame_samples);
  ~AudioMixer();

  // Throws std::invalid_argument for a format other than the mixer's.
  void add_input(const std::shared_ptr<AudioRing>& input, const AudioFormat& format);
  void remove_input(const std::shared_ptr<AudioRing>& input);
  bool should_skip() const;
  void process();

  // One output frame from the oldest frame of every input (silence when none).
  AudioFrame mix_frame();
  // Sums the samples with their gains into a buffer of the first sample's
  // layout; elements beyond that buffer are left out.
  static Sample sum_samples(std::vector<Sample>& samples, const std::vector<float>& gains);

  std::uint64_t clock_us() const { return clock_us_; }

 private:
  struct Input {
    float gain = 1.0f;
    AudioFormat format;
    std::shared_ptr<AudioRing> buffer;
  };
  struct FrameMaker {
    AudioFramePool* pool;
    AudioMetaData frame_meta;
    ResourcePtr<Sample> silence;
  };

  std::uint64_t elapsed_us() const;
  std::uint64_t threshold_us() const;

  std::shared_ptr<AudioRing> output_;
  AudioFormat format_;
  std::mutex inputs_mutex_;  // inputs change on the caller's thread while process runs
  std::vector<Input> inputs_;
  std::uint32_t frame_samples_;
  std::uint64_t clock_us_;
  std::unique_ptr<AudioFramePool> pool_;
  FrameMaker maker_;
  // Kept between frames so mixing does not allocate its lists per frame.
  std::vector<Sample> taken_;
  std::vector<float> gains_;
};

}  // namespace corvan::media
