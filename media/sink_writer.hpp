#pragma once
// The streamer's side towards its media sink: per-stream inputs that collect
// frames in the streamer's buffer, and the writer that passes them on to the
// sink's streams on the media scheduler.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "media/frames_buffer.hpp"
#include "media/interfaces.hpp"
#include "media/media_clock.hpp"
#include "media/task_queue.hpp"

namespace corvan::media {

class SinkWriter {
 public:
  static constexpr std::uint32_t kQueueCapacity = 15;
  static constexpr std::size_t kVideoPerPass = 2;
  static constexpr std::size_t kAudioPerPass = 3;

  SinkWriter(FramesBuffer* buffer, TaskScheduler* scheduler);
  ~SinkWriter();

  void set_sink(const std::shared_ptr<IMediaSink>& sink);
  std::shared_ptr<IMediaSink> sink() const;
  void play();
  void pause() { clock_.pause(); }
  // Returns after the last write task has finished.
  void stop();
  void update();
  void post_async();
  void set_clone_frames(bool clone) { clone_frames_ = clone; }
  MediaClock& clock() { return clock_; }

 private:
  void write_task();

  MediaClock clock_;
  std::shared_ptr<IMediaSink> sink_;
  FramesBuffer* buffer_;
  TaskQueue2 queue_;
  std::atomic<bool> running_{true};
  std::atomic<bool> clone_frames_{false};
  // Orders a post against a stop, so stop's wait sees every task posted before it.
  std::mutex post_mutex_;
};

class VideoFrameWriter {
 public:
  VideoFrameWriter(FramesBuffer* buffer, std::uint32_t index) : buffer_(buffer), index_(index) {}
  // Stamped with the position and kept while playing; dropped otherwise.
  void write(VideoFrame&& frame);
  MediaClock& clock() { return clock_; }

 private:
  MediaClock clock_;
  FramesBuffer* buffer_;
  std::uint32_t index_;
};

class AudioFrameWriter {
 public:
  AudioFrameWriter(FramesBuffer* buffer, std::uint32_t index) : buffer_(buffer), index_(index) {}
  // Moves what the input ring holds into the streamer's buffer, stamped back to
  // back from the position; discards it while not playing.
  void drain();
  void set_buffer(const std::shared_ptr<AudioRing>& buffer) { input_.set(buffer); }
  std::shared_ptr<AudioRing> buffer() const { return input_.get(); }
  MediaClock& clock() { return clock_; }

 private:
  MediaClock clock_;
  FramesBuffer* buffer_;
  std::uint32_t index_;
  RingSlot<AudioRing> input_;
};

class VideoSink_Impl : public IVideoSink {
 public:
  VideoSink_Impl(std::uint32_t index, SinkWriter* writer, std::unique_ptr<VideoFrameWriter>&& frame_writer)
      : index_(index), writer_(writer), frame_writer_(std::move(frame_writer)) {}

  bool is_playing() override { return writer_->clock().is_playing(); }
  bool is_paused() override { return writer_->clock().is_paused(); }
  bool is_stopped() override { return writer_->clock().is_stopped(); }
  void set_clone_frames(bool clone) override { writer_->set_clone_frames(clone); }
  void write(VideoFrame&& frame) override { frame_writer_->write(std::move(frame)); }

  VideoFrameWriter& frame_writer() { return *frame_writer_; }

 private:
  std::uint32_t index_;
  SinkWriter* writer_;
  std::unique_ptr<VideoFrameWriter> frame_writer_;
};

class AudioSink_Impl : public IAudioSink {
 public:
  AudioSink_Impl(std::uint32_t index, SinkWriter* writer, std::unique_ptr<AudioFrameWriter>&& frame_writer)
      : index_(index), writer_(writer), frame_writer_(std::move(frame_writer)) {}

  bool is_playing() override { return writer_->clock().is_playing(); }
  bool is_paused() override { return writer_->clock().is_paused(); }
  bool is_stopped() override { return writer_->clock().is_stopped(); }
  void write(AudioFrame&& frame) override;
  void set_buffer(const std::shared_ptr<AudioRing>& buffer) override { frame_writer_->set_buffer(buffer); }
  std::shared_ptr<AudioRing> buffer() override { return frame_writer_->buffer(); }
  void drain() override { frame_writer_->drain(); }

  std::atomic<bool>& active() { return active_; }
  AudioFrameWriter& frame_writer() { return *frame_writer_; }

 private:
  std::atomic<bool> active_{true};
  std::uint32_t index_;
  SinkWriter* writer_;
  std::unique_ptr<AudioFrameWriter> frame_writer_;
};

}  // namespace corvan::media
