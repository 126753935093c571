/*
 * Plays the audio path's output through SDL2: device_spec_for maps an AudioFormat to SDL's sample
 * format, channel count and buffer size, and the device is opened with no callback so that bytes
 * are pushed with SDL_QueueAudio. process drains the whole input ring and hands each frame's bytes
 * to play, which copies them through the staging buffer, interleaving planar stereo on the way. A
 * device id below 2 means no device; every SDL call is guarded by has_device, so the node still
 * empties its input without one.
 */
#include "media/audio_play_device.hpp"

#include <SDL.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "media/media_logger.hpp"

namespace corvan::media {

DeviceSpec device_spec_for(const AudioFormat& format) {
  const AudioInfo& info = format.info;
  DeviceSpec spec;
  spec.frequency = static_cast<int>(static_cast<std::uint32_t>(format.sample_rate));
  // Bytes per sample of one channel; e.g. float stereo with 8 bytes per frame gives 4. Zero
  // channels gives 0, which throws below.
  const std::uint32_t bytes_per_sample = info.channels ? info.bytes_per_frame / info.channels : 0;
  switch (bytes_per_sample) {
    case 4:
      if (!info.is_signed) throw std::invalid_argument("Give Format Data Rep is Not Support");
      spec.format = info.is_float ? AUDIO_F32LSB : AUDIO_S32LSB;
      break;
    case 2:
      spec.format = info.is_signed ? AUDIO_S16LSB : AUDIO_U16LSB;
      break;
    case 1:
      spec.format = info.is_signed ? AUDIO_S8 : AUDIO_U8;
      break;
    default:
      throw std::invalid_argument("Give Format Data Rep is Not Support");
  }
  switch (info.layout) {
    case ChannelLayout::mono:
      spec.channels = 1;
      break;
    case ChannelLayout::stereo:
      spec.channels = 2;
      break;
    default:
      throw std::invalid_argument("Format Type not Supported");
  }
  spec.samples = AudioPlayDevice::kStagingSamples;
  return spec;
}

AudioPlayDevice::AudioPlayDevice(const AudioFormat& format) {
  state_.format = format;
  state_.system = audio::SDLSystem::instance();
  state_.device_id = open_device();
  state_.playing = false;
  // Room for kStagingSamples frames; e.g. 4 bytes per frame gives 16384 bytes, the most that play
  // hands SDL in one call.
  state_.staging.assign(std::size_t{format.info.bytes_per_frame} * kStagingSamples, 0);
}

AudioPlayDevice::~AudioPlayDevice() {
  if (has_device()) SDL_CloseAudioDevice(state_.device_id);
}

std::uint32_t AudioPlayDevice::open_device() {
  const DeviceSpec wanted = device_spec_for(state_.format);
  SDL_AudioSpec requested{};
  requested.freq = wanted.frequency;
  requested.format = wanted.format;
  requested.channels = wanted.channels;
  requested.samples = wanted.samples;
  requested.silence = 0;
  requested.callback = nullptr;
  requested.userdata = nullptr;
  SDL_AudioSpec obtained{};
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &requested, &obtained, 0);
  // SDL_OpenAudioDevice returns 0 on failure and ids from 2 for opened devices; has_device uses
  // the same bound.
  if (id < 2) {
    // A machine without sound still runs the program: the device plays nothing.
    logger()->warn("Cannot Open Audio Device {}", SDL_GetError());
    return 0;
  }
  logger()->debug("Audio Device {}", id);
  return id;
}

void AudioPlayDevice::set_input(const std::shared_ptr<AudioRing>& input) { input_.set(input); }

void AudioPlayDevice::start() {
  if (state_.playing) return;
  // SDL opens devices paused; 0 unpauses.
  if (has_device()) SDL_PauseAudioDevice(state_.device_id, 0);
  state_.playing = true;
}

void AudioPlayDevice::stop() {
  if (!state_.playing) return;
  if (has_device()) SDL_PauseAudioDevice(state_.device_id, 1);
  state_.playing = false;
}

void AudioPlayDevice::play(std::span<const std::uint8_t> bytes) {
  const std::size_t total = bytes.size();
  if (total == 0) return;
  const AudioInfo& info = state_.format.info;
  const bool planar_stereo = info.planar && info.channels > 1;
  std::size_t element = 0;
  if (planar_stereo) {
    if (info == audio_format::S16P_STEREO)
      element = 2;
    else if (info == audio_format::F32P_STEREO)
      element = 4;
    else
      throw std::invalid_argument("Case Not Handled");
  }
  std::vector<std::uint8_t>& staging = state_.staging;
  // Planar stereo holds the left plane in the first half and the right plane in the second; e.g.
  // S16P bytes L0 L1 R0 R1 are written as L0 R0 L1 R1.
  const std::size_t half = total / 2;
  for (std::size_t offset = 0; offset < total; offset += staging.size()) {
    const std::size_t chunk = std::min(staging.size(), total - offset);
    if (planar_stereo) {
      // Output byte `offset` starts at pair offset / (2 x element) of the two planes.
      const std::size_t first_pair = offset / (2 * element);
      const std::size_t pairs = chunk / (2 * element);
      for (std::size_t p = 0; p < pairs; ++p) {
        const std::size_t at = (first_pair + p) * element;
        std::memcpy(staging.data() + 2 * p * element, bytes.data() + at, element);
        std::memcpy(staging.data() + (2 * p + 1) * element, bytes.data() + half + at, element);
      }
    } else {
      std::memcpy(staging.data(), bytes.data() + offset, chunk);
    }
    // Bytes are queued even while stopped; SDL keeps them until the device is unpaused.
    if (has_device()) SDL_QueueAudio(state_.device_id, staging.data(), static_cast<Uint32>(chunk));
  }
}

void AudioPlayDevice::process() {
  const std::shared_ptr<AudioRing> ring = input_.get();
  if (!ring) return;
  auto locked = ring->acquire();
  for (const AudioFrame& frame : locked.ring())
    if (frame.resource.payload) play(frame.resource.payload->data);
  // The ring stays locked while every frame is played, then all are dropped at once.
  locked->clear();
}

bool AudioPlayDevice::should_skip() {
  const std::shared_ptr<AudioRing> ring = input_.get();
  // No input ring counts as nothing to do.
  if (!ring) return true;
  auto locked = ring->acquire();
  return locked->empty();
}

}  // namespace corvan::media
