/*
 * Writes frames to one media sink: one video and one audio sink object per sink stream, each with
 * a frame writer over the shared frames buffer. The sink writer drives all of them. play, pause
 * and stop move the writer's clock and every stream's clock together. update queues drains of the
 * active audio sinks on a task queue, and writes only while the sink reports no busy state.
 */
#include "media/media_streamer.hpp"

#include <spdlog/spdlog.h>

#include "media/media_logger.hpp"

namespace corvan::media {

// frames_ is declared before writer_, so the buffer exists when the writer takes its address.
MediaStreamerImpl::MediaStreamerImpl(const std::shared_ptr<IMediaSink>& sink, TaskScheduler* scheduler)
    : frames_(3, 10), scheduler_(scheduler), writer_(&frames_, scheduler), updates_(scheduler, kUpdateCapacity) {
  setup_sinks(sink);
}

MediaStreamerImpl::~MediaStreamerImpl() {
  if (!writer_.clock().is_stopped()) stop();
  // No drain task may touch the sinks after they are gone.
  updates_.wait_idle();
}

void MediaStreamerImpl::setup_sinks(const std::shared_ptr<IMediaSink>& sink) {
  video_sinks_.clear();
  audio_sinks_.clear();
  writer_.set_sink(sink);
  for (std::uint32_t i = 0; i < sink->video_stream_count(); ++i)
    video_sinks_.push_back(
        std::make_unique<VideoSink_Impl>(i, &writer_, std::make_unique<VideoFrameWriter>(&frames_, i)));
  logger()->debug("Media Sink VStreams {}", video_sinks_.size());
  for (std::uint32_t i = 0; i < sink->audio_stream_count(); ++i)
    audio_sinks_.push_back(
        std::make_unique<AudioSink_Impl>(i, &writer_, std::make_unique<AudioFrameWriter>(&frames_, i)));
  logger()->debug("Media Sink AStreams {}", audio_sinks_.size());
  // Rings are added after the sink objects, one per built stream, so their counts match.
  frames_.add_rings(static_cast<std::uint32_t>(video_sinks_.size()), static_cast<std::uint32_t>(audio_sinks_.size()));
}

utils::ImageMetaData MediaStreamerImpl::video_stream_info(unsigned index) {
  return writer_.sink()->video_stream(index)->stream_info();
}

AudioFormat MediaStreamerImpl::audio_stream_info(unsigned index) {
  return writer_.sink()->audio_stream(index)->stream_info();
}

bool MediaStreamerImpl::set_audio_sink_active(unsigned index, bool active) {
  checked_at(audio_sinks_, index)->active() = active;
  // Reports true for any index it accepts.
  return true;
}

bool MediaStreamerImpl::audio_sink_active(unsigned index) { return checked_at(audio_sinks_, index)->active(); }

void MediaStreamerImpl::play() {
  writer_.play();
  for (auto& sink : video_sinks_) sink->frame_writer().clock().play();
  for (auto& sink : audio_sinks_) sink->frame_writer().clock().play();
}

void MediaStreamerImpl::pause() {
  writer_.pause();
  for (auto& sink : video_sinks_) sink->frame_writer().clock().pause();
  for (auto& sink : audio_sinks_) sink->frame_writer().clock().pause();
}

void MediaStreamerImpl::stop() {
  writer_.stop();
  for (auto& sink : video_sinks_) sink->frame_writer().clock().stop();
  for (auto& sink : audio_sinks_) sink->frame_writer().clock().stop();
}

void MediaStreamerImpl::drain_active() {
  for (auto& sink : audio_sinks_)
    if (sink->active()) sink->drain();
}

void MediaStreamerImpl::update() {
  // No more than two pending drains are queued, so the queue does not grow when updates come
  // faster than drains finish.
  if (updates_.pending_count() < 2) updates_.add_task([this] { drain_active(); });
  const std::shared_ptr<IMediaSink> sink = writer_.sink();
  // A null sink or a nonzero busy value skips this write until a later update.
  if (sink && sink->is_busy() == 0) writer_.update();
}

}  // namespace corvan::media
