#pragma once
// The last node of the audio path: queues the bytes of its input ring's
// frames to the default playback device (SDL2, queue mode).

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "media/audio_system.hpp"
#include "media/frame.hpp"
#include "media/lock_buffer.hpp"

namespace corvan::media {

// The SDL audio spec fields a format maps to.
struct DeviceSpec {
  int frequency = 0;
  std::uint16_t format = 0;
  std::uint8_t channels = 0;
  std::uint16_t samples = 0;
};
// Throws std::invalid_argument for formats the device cannot play.
DeviceSpec device_spec_for(const AudioFormat& format);

class AudioPlayDevice {
 public:
  static constexpr std::uint32_t kStagingSamples = 4096;

  // Without a playback device it logs a warning and plays nothing.
  explicit AudioPlayDevice(const AudioFormat& format);
  ~AudioPlayDevice();
  AudioPlayDevice(const AudioPlayDevice&) = delete;
  AudioPlayDevice& operator=(const AudioPlayDevice&) = delete;

  void set_input(const std::shared_ptr<AudioRing>& input);
  void start();
  void stop();
  void play(std::span<const std::uint8_t> bytes);
  void process();
  bool should_skip();

  std::uint32_t device_id() const { return state_.device_id; }
  bool has_device() const { return state_.device_id >= 2; }
  std::size_t staging_size() const { return state_.staging.size(); }

 private:
  struct DeviceState {
    AudioFormat format;
    std::shared_ptr<audio::SDLSystem> system;
    std::uint32_t device_id = 0;
    bool playing = false;
    std::vector<std::uint8_t> staging;
  };

  std::uint32_t open_device();

  DeviceState state_;
  RingSlot<AudioRing> input_;
};

}  // namespace corvan::media
