/*
 * Copies every frame from one input ring into each output ring of the same format. process drains
 * the input while holding its lock and outputs_mutex_, so frames that arrive while there are no
 * outputs are dropped.
 */
#include "media/audio_splitter.hpp"

#include <stdexcept>

namespace corvan::media {

AudioSplitter::AudioSplitter(const std::shared_ptr<AudioRing>& input, const AudioFormat& format)
    : input_(input), format_(format) {}

void AudioSplitter::add_output(const std::shared_ptr<AudioRing>& output, const AudioFormat& format) {
  if (!(format == format_)) throw std::invalid_argument("Audio Splitter Output Format Mismatch");
  std::lock_guard lock(outputs_mutex_);
  outputs_.push_back(Output{format, output});
}

void AudioSplitter::remove_output(const std::shared_ptr<AudioRing>& output) {
  std::lock_guard lock(outputs_mutex_);
  std::erase_if(outputs_, [&](const Output& o) { return o.buffer == output; });
}

void AudioSplitter::process() {
  auto input = input_->acquire();
  // The input is locked before outputs_mutex_; input_empty takes only the input's lock.
  std::lock_guard lock(outputs_mutex_);
  while (!input->empty()) {
    AudioFrame frame = std::move(input->front());
    input->pop_front();
    for (Output& output : outputs_) {
      // Each output gets its own clone of the frame's resource.
      AudioFrame copy{frame.meta, frame.resource.clone()};
      auto locked = output.buffer->acquire();
      locked->push_back(std::move(copy));
    }
  }
}

bool AudioSplitter::input_empty() {
  auto input = input_->acquire();
  return input->empty();
}

}  // namespace corvan::media
