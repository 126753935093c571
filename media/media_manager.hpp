#pragma once
// The entry point of the media engine: owns one media scheduler, makes the
// players, streamers and audio nodes that run on it and drives them all with
// one periodic update every 5 ms.

#include <cstdint>
#include <memory>

#include "media/frame.hpp"
#include "media/interfaces.hpp"
#include "media/lock_buffer.hpp"

namespace corvan::media {

class AudioMixer;
class AudioSplitter;
class AudioPlayDevice;

class MediaManager {
 public:
  static constexpr std::int64_t kUpdatePeriodNs = 5'000'000;
  static constexpr std::uint32_t kMixerFrameSamples = 1024;

  MediaManager();
  explicit MediaManager(unsigned thread_count);
  ~MediaManager();
  MediaManager(const MediaManager&) = delete;
  MediaManager& operator=(const MediaManager&) = delete;

  std::shared_ptr<AudioMixer> create_audio_mixer(const std::shared_ptr<AudioRing>& output, const AudioFormat& format);
  std::shared_ptr<AudioSplitter> create_audio_splitter(const std::shared_ptr<AudioRing>& input,
                                                       const AudioFormat& format);
  std::shared_ptr<AudioPlayDevice> create_audio_play_device(const AudioFormat& format);
  std::shared_ptr<IMediaPlayer> create_media_player(const std::shared_ptr<IMediaSource>& source);
  std::shared_ptr<IMediaStreamer> create_media_streamer(const std::shared_ptr<IMediaSink>& sink);

  class Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvan::media
