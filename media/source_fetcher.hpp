#pragma once
// Reads a player's source on the media scheduler into its fetched-frames
// buffer, resampling audio that is not in the players' working format.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/audio_stream_resampler.hpp"
#include "media/frame_pool.hpp"
#include "media/frames_buffer.hpp"
#include "media/interfaces.hpp"
#include "media/media_clock.hpp"
#include "media/task_queue.hpp"

namespace corvan::media {

class SourceFetcher {
 public:
  static constexpr std::uint32_t kQueueCapacity = 15;

  SourceFetcher(FramesBuffer* fetched, TaskScheduler* scheduler);
  ~SourceFetcher();

  void set_source(const std::shared_ptr<IMediaSource>& source);
  void play();
  void pause();
  // Returns once no fetch task is pending or running.
  void stop();
  void update();
  void post_async();
  void set_on_end(std::function<void()> on_end);
  // Called by every fetch task for each video stream in turn, with whether it
  // brought a frame of that stream.
  void set_on_video_fetched(std::function<void(std::uint32_t index, bool brought)> on_fetched);
  void wait_idle() { queue_.wait_idle(); }

  MediaClock& clock() { return clock_; }
  const std::shared_ptr<IMediaSource>& source() const { return source_; }

 private:
  void fetch(std::uint64_t position);
  bool fetch_video(std::uint32_t index, std::uint64_t position);
  void fetch_audio(std::uint32_t index, std::uint64_t position);

  MediaClock clock_;
  std::shared_ptr<IMediaSource> source_;
  FramesBuffer* fetched_;
  TaskQueue2 queue_;
  std::vector<std::uint64_t> video_positions_;
  std::vector<std::uint64_t> audio_positions_;
  std::vector<std::unique_ptr<AudioStreamResampler>> resamplers_;
  std::function<void()> on_end_;
  std::function<void(std::uint32_t, bool)> on_video_fetched_;
  std::atomic<bool> running_{true};
  AudioFramePool audio_pool_;
  // Orders a post against a stop, so stop's wait sees every task posted before it.
  std::mutex post_mutex_;
};

}  // namespace corvan::media
