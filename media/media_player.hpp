#pragma once
// The media player: fetches a source's frames on the media scheduler,
// filters the video and hands each stream out as a video or audio source.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media/frame_pool.hpp"
#include "media/frames_buffer.hpp"
#include "media/frames_processor.hpp"
#include "media/interfaces.hpp"
#include "media/source_fetcher.hpp"
#include "media/video_source.hpp"

namespace corvan::media {

class AudioFrameReader {
 public:
  AudioFrameReader(FramesBuffer* processed, std::uint32_t index) : processed_(processed), index_(index) {}

  // Moves the due processed frames of the stream into the buffer; false when
  // none was delivered or no buffer is set.
  bool forward();
  void set_buffer(const std::shared_ptr<AudioRing>& buffer) { buffer_.set(buffer); }
  std::shared_ptr<AudioRing> buffer() const { return buffer_.get(); }
  MediaClock& clock() { return clock_; }

 private:
  MediaClock clock_;
  FramesBuffer* processed_;
  RingSlot<AudioRing> buffer_;
  std::uint32_t index_;
};

class AudioSource_Impl : public IAudioSource {
 public:
  static constexpr std::uint32_t kFrameSamples = 1024;
  static constexpr std::uint64_t kSampleRate = 48'000;

  AudioSource_Impl(std::uint32_t index, FramesProcessor* processor, SourceFetcher* fetcher,
                   std::unique_ptr<AudioFrameReader>&& reader);

  bool is_playing() override { return fetcher_->clock().is_playing(); }
  bool is_stopped() override { return fetcher_->clock().is_stopped(); }
  bool is_paused() override { return fetcher_->clock().is_paused(); }
  std::uint32_t frame_samples() override { return kFrameSamples; }
  std::uint64_t sample_rate() override { return kSampleRate; }
  AudioInfo audio_info() override { return audio_format::F32P_STEREO; }
  std::optional<AudioFrame> make_frame() override;
  void set_buffer(const std::shared_ptr<AudioRing>& buffer) override { reader_->set_buffer(buffer); }
  std::shared_ptr<AudioRing> buffer() override { return reader_->buffer(); }

  AudioFrameReader& reader() { return *reader_; }

 private:
  std::uint32_t index_;
  FramesProcessor* processor_;
  SourceFetcher* fetcher_;
  std::unique_ptr<AudioFrameReader> reader_;
};

class MediaPlayerImpl : public IMediaPlayer {
 public:
  static constexpr std::uint64_t kRecordedOffsetUs = 100'000;
  static constexpr int kEventSourceEnded = 3;

  MediaPlayerImpl(const std::shared_ptr<IMediaSource>& source, TaskScheduler* scheduler);
  ~MediaPlayerImpl() override;

  std::size_t video_source_count() override { return video_sources_.size(); }
  IVideoSource* video_source(unsigned index) override { return checked_at(video_sources_, index).get(); }
  std::size_t audio_source_count() override { return audio_sources_.size(); }
  IAudioSource* audio_source(unsigned index) override { return checked_at(audio_sources_, index).get(); }
  void reserved_operation() override {}
  void play() override;
  void pause() override;
  void stop() override;
  bool is_playing() override { return fetcher_.clock().is_playing(); }
  bool is_paused() override { return fetcher_.clock().is_paused(); }
  bool is_stopped() override { return fetcher_.clock().is_stopped(); }

  // The media manager's periodic update.
  void update();

  // The stages, for the engine's own checks.
  FramesBuffer& fetched() { return fetched_; }
  FramesBuffer& processed() { return processed_; }
  SourceFetcher& fetcher() { return fetcher_; }
  FramesProcessor& processor() { return processor_; }

 private:
  void set_media_source(const std::shared_ptr<IMediaSource>& source);
  void start_streams();
  void on_source_end();

  FramesBuffer fetched_;
  FramesBuffer processed_;
  TaskScheduler* scheduler_;
  SourceFetcher fetcher_;
  FramesProcessor processor_;
  std::vector<std::unique_ptr<VideoSource_impl>> video_sources_;
  std::vector<std::unique_ptr<AudioSource_Impl>> audio_sources_;
  std::mutex events_mutex_;
  std::vector<int> events_;
  // The filter chain's count of changes as the last update saw it, and per
  // video stream whether its last frame is to go through the changed chain
  // again (unless the next fetch brings a new one).
  std::atomic<std::uint64_t> filters_seen_{0};
  std::vector<std::atomic<bool>> rerun_wanted_;
  VideoFramePool pool_;
};

}  // namespace corvan::media
