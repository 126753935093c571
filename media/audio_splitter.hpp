#pragma once
// Fans one audio stream out: every frame of the input ring goes, as an
// independent copy, into each output ring.

#include <memory>
#include <mutex>
#include <vector>

#include "media/frame.hpp"
#include "media/lock_buffer.hpp"

namespace corvan::media {

class AudioSplitter {
 public:
  AudioSplitter(const std::shared_ptr<AudioRing>& input, const AudioFormat& format);

  // Throws std::invalid_argument for a format other than the splitter's.
  void add_output(const std::shared_ptr<AudioRing>& output, const AudioFormat& format);
  void remove_output(const std::shared_ptr<AudioRing>& output);
  void process();
  bool input_empty();

  const AudioFormat& format() const { return format_; }

 private:
  struct Output {
    AudioFormat format;
    std::shared_ptr<AudioRing> buffer;
  };

  std::shared_ptr<AudioRing> input_;
  AudioFormat format_;
  std::mutex outputs_mutex_;  // outputs change on the caller's thread while process runs
  std::vector<Output> outputs_;
};

}  // namespace corvan::media
