/*
 * Mixes frames from several input rings into one output ring at the pace of the steady clock.
 * process works out how many whole frame periods have passed since clock_us_, calls mix_frame that
 * many times and advances clock_us_ by those periods only. mix_frame pops the oldest frame of each
 * input under inputs_mutex_, moves its bytes into taken_ and has sum_samples add them with
 * per-input gains into a frame from the mixer's own pool; with no input frames it returns a clone
 * of a zeroed silence frame.
 */
#include "media/audio_mixer.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "media/media_clock.hpp"
#include "media/media_logger.hpp"

namespace corvan::media {

namespace {

// Chosen from the whole AudioInfo, so any format not listed here mixes as none.
enum class Arithmetic { float32, int16, uint8, none };

Arithmetic arithmetic_of(const AudioInfo& info) {
  using namespace audio_format;
  if (info == F32P_STEREO || info == F32_STEREO || info == F32_MONO) return Arithmetic::float32;
  if (info == S16P_STEREO || info == S16_STEREO || info == S16_MONO) return Arithmetic::int16;
  if (info == U8_MONO) return Arithmetic::uint8;
  return Arithmetic::none;
}

// Adds the input's elements into the first elements of the output, never past its end.
template <class Element, class Add>
void add_elements(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out, Add add) {
  // Whole elements of the shorter buffer only; e.g. 4096 input bytes into 2048 output bytes adds
  // 512 floats. memcpy spares the byte buffers any alignment need.
  const std::size_t count = std::min(in.size(), out.size()) / sizeof(Element);
  for (std::size_t i = 0; i < count; ++i) {
    Element a;
    Element b;
    std::memcpy(&a, in.data() + i * sizeof(Element), sizeof(Element));
    std::memcpy(&b, out.data() + i * sizeof(Element), sizeof(Element));
    const Element sum = add(a, b);
    std::memcpy(out.data() + i * sizeof(Element), &sum, sizeof(Element));
  }
}

}  // namespace

// maker_ takes pool_.get() in its initialiser, which relies on pool_ being declared, and so built,
// before maker_.
AudioMixer::AudioMixer(const std::shared_ptr<AudioRing>& output, const AudioFormat& format, std::uint32_t frame_samples)
    : output_(output),
      format_(format),
      frame_samples_(frame_samples),
      clock_us_(now_us()),
      pool_(std::make_unique<AudioFramePool>()),
      maker_{pool_.get(), AudioMetaData(format, frame_samples), {}} {
  maker_.silence = pool_->get_frame(maker_.frame_meta);
  std::fill(maker_.silence.payload->data.begin(), maker_.silence.payload->data.end(), std::uint8_t{0});
}

AudioMixer::~AudioMixer() {
  maker_.silence = {};
  taken_.clear();
}

void AudioMixer::add_input(const std::shared_ptr<AudioRing>& input, const AudioFormat& format) {
  if (!(format == format_)) throw std::invalid_argument("Audio Mixer Input Format Mismatch");
  std::lock_guard lock(inputs_mutex_);
  inputs_.push_back(Input{1.0f, format, input});
}

void AudioMixer::remove_input(const std::shared_ptr<AudioRing>& input) {
  std::lock_guard lock(inputs_mutex_);
  std::erase_if(inputs_, [&](const Input& i) { return i.buffer == input; });
}

std::uint64_t AudioMixer::elapsed_us() const {
  return static_cast<std::uint64_t>(now_ns() - static_cast<std::int64_t>(clock_us_ * 1000)) / 1000;
}

std::uint64_t AudioMixer::threshold_us() const {
  // Two frame periods; e.g. 1024 samples at 48000 Hz gives 2 × 1024 × 1,000,000 / 48000 = 42666
  // µs.
  return std::uint64_t{2} * frame_samples_ * 1'000'000 / format_.sample_rate;
}

bool AudioMixer::should_skip() const { return elapsed_us() < threshold_us(); }

void AudioMixer::process() {
  const std::uint64_t elapsed = elapsed_us();
  if (elapsed < threshold_us()) return;
  // Whole frames elapsed; e.g. 50000 µs at 48000 Hz is 2400 samples, which with 1024 samples a
  // frame gives 2 frames.
  const std::uint64_t n = elapsed * format_.sample_rate / 1'000'000 / frame_samples_;
  for (std::uint64_t i = 0; i < n; ++i) {
    AudioFrame frame = mix_frame();
    auto locked = output_->acquire();
    locked->push_back(std::move(frame));
  }
  // Advancing by whole periods (here 2 × 21333 µs) rather than to the present keeps the leftover
  // 7334 µs for the next call; the period is truncated to whole microseconds.
  clock_us_ += n * (std::uint64_t{frame_samples_} * 1'000'000 / format_.sample_rate);
}

AudioFrame AudioMixer::mix_frame() {
  taken_.clear();
  gains_.clear();
  std::uint64_t pts = 0;
  {
    std::lock_guard lock(inputs_mutex_);
    for (Input& input : inputs_) {
      auto locked = input.buffer->acquire();
      if (locked->empty()) continue;
      AudioFrame frame = std::move(locked->front());
      locked->pop_front();
      locked.release();
      if (!frame.resource.payload) continue;  // nothing to add
      // The output frame takes its pts from the first input that gave bytes.
      if (taken_.empty()) pts = frame.meta.pts;
      // The bytes move out; the emptied payload goes back to its pool, which drops it.
      Sample& sample = taken_.emplace_back();
      sample.data = std::move(frame.resource.payload->data);
      sample.meta = frame.resource.payload->meta;
      gains_.push_back(input.gain);
    }
  }
  // No input had a frame: silence with pts 0.
  if (taken_.empty()) return AudioFrame{AudioFrameMetaData{0, format_.info}, maker_.silence.clone()};

  Sample sum = sum_samples(taken_, gains_);
  ResourcePtr<Sample> payload = pool_->get_frame(maker_.frame_meta);
  payload.payload->data = std::move(sum.data);
  payload.payload->meta = sum.meta;
  return AudioFrame{AudioFrameMetaData{pts, format_.info}, std::move(payload)};
}

Sample AudioMixer::sum_samples(std::vector<Sample>& samples, const std::vector<float>& gains) {
  const Sample& first = samples.front();
  Sample result(AudioMetaData(first.meta.format, first.meta.samples()));
  const Arithmetic arithmetic = arithmetic_of(first.meta.format.info);
  for (std::size_t k = 0; k < samples.size(); ++k) {
    const float gain = gains[k];
    switch (arithmetic) {
      case Arithmetic::float32:
        add_elements<float>(samples[k].data, result.data, [gain](float in, float out) { return in * gain + out; });
        break;
      case Arithmetic::int16:
        // E.g. gain 0.5 on an input of 1000 added to 200 gives 700; the product is truncated
        // toward zero before the add.
        add_elements<std::int16_t>(samples[k].data, result.data, [gain](std::int16_t in, std::int16_t out) {
          return static_cast<std::int16_t>(out + static_cast<std::int32_t>(static_cast<float>(in) * gain));
        });
        break;
      case Arithmetic::uint8:
        add_elements<std::uint8_t>(samples[k].data, result.data, [gain](std::uint8_t in, std::uint8_t out) {
          return static_cast<std::uint8_t>(out + static_cast<std::int32_t>(static_cast<float>(in) * gain));
        });
        break;
      case Arithmetic::none:
        logger()->error("Audio Mixer Output Info Format Not Supported");
        break;
    }
  }
  return result;
}

}  // namespace corvan::media
