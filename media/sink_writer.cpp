/*
 * Passes frames from the streamer's buffer to the sink's streams in write tasks on the scheduler,
 * and fills that buffer from per-stream inputs that stamp frames with their own clock's position.
 * The writer's clock gates posting: update posts only while playing, and at most two tasks wait at
 * once. Stop and destruction stop the clock under the post lock before waiting for the queue, so
 * no task runs once they return.
 */
#include "media/sink_writer.hpp"

#include <algorithm>

namespace corvan::media {

SinkWriter::SinkWriter(FramesBuffer* buffer, TaskScheduler* scheduler)
    : buffer_(buffer), queue_(scheduler, kQueueCapacity) {}

SinkWriter::~SinkWriter() {
  // Cleared first so that update posts nothing more while the queue drains.
  running_ = false;
  {
    std::lock_guard lock(post_mutex_);
    clock_.stop();
  }
  queue_.wait_idle();
  if (sink_) sink_->set_state(kSinkStopped);
}

void SinkWriter::set_sink(const std::shared_ptr<IMediaSink>& sink) { sink_ = sink; }

std::shared_ptr<IMediaSink> SinkWriter::sink() const { return sink_; }

void SinkWriter::play() {
  // The sink is started only from stopped; resuming from a pause leaves its state alone.
  if (sink_ && clock_.is_stopped()) sink_->set_state(kSinkStarted);
  clock_.play();
}

void SinkWriter::stop() {
  {
    std::lock_guard lock(post_mutex_);
    clock_.stop();
  }
  queue_.wait_idle();
  if (sink_) sink_->set_state(kSinkStopped);
}

void SinkWriter::update() {
  if (sink_ && !clock_.is_stopped() && !clock_.is_paused() && running_) post_async();
}

void SinkWriter::post_async() {
  std::lock_guard lock(post_mutex_);
  // Two pending tasks are enough, as each one empties whatever has gathered by the time it runs.
  if (clock_.is_stopped() || queue_.pending_count() >= 2) return;
  queue_.add_task([this] { write_task(); });
}

void SinkWriter::write_task() {
  if (!sink_ || !buffer_) return;
  // Read once so that a whole task either copies all its frames or none.
  const bool clone = clone_frames_;
  bool backlog = true;
  // Each pass takes at most two video and three audio frames per stream; a stream with more
  // waiting sets backlog for another pass, so the streams take turns. With 5 video frames waiting,
  // the passes take 2, then 2, then 1.
  while (backlog) {
    backlog = false;
    const std::uint32_t video_streams = sink_->video_stream_count();
    for (std::uint32_t i = 0; i < video_streams; ++i) {
      const std::size_t waiting = buffer_->video_frame_count(i);
      for (std::size_t n = std::min(waiting, kVideoPerPass); n > 0; --n) {
        std::optional<VideoFrame> frame = buffer_->try_pop_video(i);
        if (!frame) break;
        if (clone) {
          // Without a picture, or between different layouts, no copy can be made: the frame is dropped.
          ResourcePtr<Image> flipped = flipped_clone(frame->resource);
          if (!flipped.payload) continue;
          frame->resource = std::move(flipped);
        }
        sink_->video_stream(i)->write(std::move(*frame));
      }
      backlog = backlog || waiting > kVideoPerPass;
    }
    const std::uint32_t audio_streams = sink_->audio_stream_count();
    for (std::uint32_t j = 0; j < audio_streams; ++j) {
      const std::size_t waiting = buffer_->audio_frame_count(j);
      for (std::size_t n = std::min(waiting, kAudioPerPass); n > 0; --n) {
        std::optional<AudioFrame> frame = buffer_->try_pop_audio(j);
        if (!frame) break;
        sink_->audio_stream(j)->write(std::move(*frame));
      }
      backlog = backlog || waiting > kAudioPerPass;
    }
  }
}

void VideoFrameWriter::write(VideoFrame&& frame) {
  if (!clock_.is_playing()) return;
  // The frame's own time is replaced by this input's clock position.
  frame.meta.pts = clock_.position();
  buffer_->push_video(std::move(frame), index_);
}

void AudioFrameWriter::drain() {
  // An input without a ring has nothing to drain.
  const std::shared_ptr<AudioRing> input = buffer();
  if (!input) return;
  if (!clock_.is_playing()) {
    auto locked = input->acquire();
    locked->clear();
    return;
  }
  // Frames are stamped back to back: 480 samples at 48000 Hz advance the position by 10000 us. A
  // frame without a payload is skipped and does not move it.
  std::uint64_t position = clock_.position();
  while (true) {
    std::optional<AudioFrame> frame;
    {
      auto locked = input->acquire();
      if (locked->empty()) break;
      frame.emplace(std::move(locked->front()));
      locked->pop_front();
    }
    const Sample* payload = frame->resource.payload.get();
    if (!payload) continue;
    frame->meta.pts = position;
    const double duration_us = static_cast<double>(payload->meta.samples()) /
                               static_cast<double>(payload->meta.format.sample_rate) * 1'000'000.0;
    buffer_->push_audio(std::move(*frame), index_);
    position += static_cast<std::uint64_t>(duration_us);
  }
}

void AudioSink_Impl::write(AudioFrame&& frame) {
  const std::shared_ptr<AudioRing> input = frame_writer_->buffer();
  if (!input) return;
  auto locked = input->acquire();
  // Left unstamped here; drain gives it its time.
  locked->push_back(std::move(frame));
}

}  // namespace corvan::media
