#pragma once
// The media streamer: one input per stream of its media sink, frames
// collected in its buffer and written to the sink on the media scheduler.

#include <memory>
#include <vector>

#include "media/frames_buffer.hpp"
#include "media/interfaces.hpp"
#include "media/sink_writer.hpp"
#include "media/task_queue.hpp"

namespace corvan::media {

class MediaStreamerImpl : public IMediaStreamer {
 public:
  static constexpr std::uint32_t kUpdateCapacity = 4;

  MediaStreamerImpl(const std::shared_ptr<IMediaSink>& sink, TaskScheduler* scheduler);
  ~MediaStreamerImpl() override;

  std::size_t audio_sink_count() override { return audio_sinks_.size(); }
  IVideoSink* video_sink() override { return checked_at(video_sinks_, 0).get(); }
  IAudioSink* audio_sink(unsigned index) override { return checked_at(audio_sinks_, index).get(); }
  std::size_t video_sink_count() override { return video_sinks_.size(); }
  std::size_t audio_stream_count() override { return audio_sinks_.size(); }
  utils::ImageMetaData video_stream_info(unsigned index) override;
  AudioFormat audio_stream_info(unsigned index) override;
  bool set_audio_sink_active(unsigned index, bool active) override;
  bool audio_sink_active(unsigned index) override;
  void play() override;
  void pause() override;
  void stop() override;
  bool is_playing() override { return writer_.clock().is_playing(); }
  bool is_paused() override { return writer_.clock().is_paused(); }
  bool is_stopped() override { return writer_.clock().is_stopped(); }

  // The media manager's periodic update.
  void update();

  FramesBuffer& frames() { return frames_; }
  // Blocks until no drain task is waiting or running.
  void wait_drains() { updates_.wait_idle(); }

 private:
  void setup_sinks(const std::shared_ptr<IMediaSink>& sink);
  void drain_active();

  FramesBuffer frames_;
  TaskScheduler* scheduler_;
  SinkWriter writer_;
  std::vector<std::unique_ptr<VideoSink_Impl>> video_sinks_;
  std::vector<std::unique_ptr<AudioSink_Impl>> audio_sinks_;
  TaskQueue2 updates_;
};

}  // namespace corvan::media
