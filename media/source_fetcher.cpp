/*
 * Reads a player's source ahead to its clock position in tasks on the scheduler and pushes the
 * frames into the fetched buffer. Each stream keeps the pts of the last frame read, and a task
 * reads only while that pts is behind the position taken when the task was posted. Stop resets
 * these to 0. Audio that is not in the working format goes through a resampler per stream, built
 * from that stream's own format.
 */
#include "media/source_fetcher.hpp"

namespace corvan::media {

SourceFetcher::SourceFetcher(FramesBuffer* fetched, TaskScheduler* scheduler)
    : fetched_(fetched), queue_(scheduler, kQueueCapacity) {}

SourceFetcher::~SourceFetcher() {
  // Cleared so that update posts nothing more; the clock is stopped under the post lock so that no
  // post slips in after the wait.
  running_ = false;
  {
    std::lock_guard lock(post_mutex_);
    clock_.stop();
  }
  queue_.wait_idle();
  if (source_) source_->set_state(PlayState::stopped);
  video_positions_.clear();
  audio_positions_.clear();
}

void SourceFetcher::set_source(const std::shared_ptr<IMediaSource>& source) {
  source_ = source;
  video_positions_.clear();
  audio_positions_.clear();
  resamplers_.clear();
  if (!source_) return;
  // Every position starts at 0, so the first task at any later position reads.
  video_positions_.assign(source_->video_stream_count(), 0);
  for (std::uint32_t i = 0; i < source_->audio_stream_count(); ++i) {
    audio_positions_.push_back(0);
    auto stream = source_->audio_stream(i);
    resamplers_.push_back(
        std::make_unique<AudioStreamResampler>(AudioFormat(stream->audio_info(), stream->sample_rate()), &audio_pool_));
  }
}

void SourceFetcher::play() {
  // The clock runs before the source is asked to play, which is the order a shared source relies
  // on.
  clock_.play();
  if (source_) source_->set_state(PlayState::playing);
}

void SourceFetcher::pause() {
  clock_.pause();
  if (source_) source_->set_state(PlayState::paused);
}

void SourceFetcher::stop() {
  {
    std::lock_guard lock(post_mutex_);
    clock_.stop();
  }
  queue_.wait_idle();
  if (source_) source_->set_state(PlayState::stopped);
  std::fill(video_positions_.begin(), video_positions_.end(), 0);
  std::fill(audio_positions_.begin(), audio_positions_.end(), 0);
}

void SourceFetcher::update() {
  // Unlike the sink writer, this posts tasks while paused too.
  if (source_ && !clock_.is_stopped() && running_) post_async();
}

void SourceFetcher::post_async() {
  // Taken before the lock, so the task reads up to where the clock stood when it was posted.
  const std::uint64_t position = clock_.position();
  std::lock_guard lock(post_mutex_);
  if (clock_.is_stopped() || queue_.pending_count() >= 2) return;
  queue_.add_task([this, position] { fetch(position); });
}

void SourceFetcher::set_on_end(std::function<void()> on_end) { on_end_ = std::move(on_end); }

void SourceFetcher::set_on_video_fetched(std::function<void(std::uint32_t, bool)> on_fetched) {
  on_video_fetched_ = std::move(on_fetched);
}

void SourceFetcher::fetch(std::uint64_t position) {
  for (std::uint32_t i = 0; i < video_positions_.size(); ++i) {
    const bool brought = fetch_video(i, position);
    if (on_video_fetched_) on_video_fetched_(i, brought);
  }
  for (std::uint32_t i = 0; i < audio_positions_.size(); ++i) fetch_audio(i, position);
}

bool SourceFetcher::fetch_video(std::uint32_t index, std::uint64_t position) {
  // Reading goes on until a frame's pts reaches the position, so one frame past it may be pushed.
  // For example, with the last pts at 40000 and the position at 66000, frames at 50000 and 83000
  // are both pushed.
  if (position <= video_positions_[index]) return false;
  const std::shared_ptr<IVideoStream> stream = source_->video_stream(index);
  bool brought = false;
  do {
    ReadResult<VideoFrame> result = stream->read();
    if (result.status == read_end_of_stream) {
      if (on_end_) on_end_();
      return brought;
    }
    // Any other status, such as no frame ready yet, ends this stream's turn with what it has
    // brought.
    if (result.status != read_frame || !result.frame) return brought;
    video_positions_[index] = result.frame->meta.pts;
    fetched_->push_video(std::move(*result.frame), index);
    brought = true;
  } while (video_positions_[index] < position);
  return brought;
}

void SourceFetcher::fetch_audio(std::uint32_t index, std::uint64_t position) {
  if (position <= audio_positions_[index]) return;
  const std::shared_ptr<IAudioStream> stream = source_->audio_stream(index);
  const AudioFormat working = AudioStreamResampler::output_format();
  do {
    ReadResult<AudioFrame> result = stream->read();
    // Unlike video, the end of an audio stream does not call on_end_.
    if (result.status != read_frame || !result.frame) return;
    AudioFrame& frame = *result.frame;
    // Tracks the source frame's pts even when its audio goes through the resampler.
    audio_positions_[index] = frame.meta.pts;
    const Sample* payload = frame.resource.payload.get();
    if (frame.meta.info == working.info && payload && payload->meta.format.sample_rate == working.sample_rate) {
      fetched_->push_audio(std::move(frame), index);
    } else if (resamplers_[index]->feed(frame)) {
      // Resampled frames are due at once: the player forwards them as they come.
      while (auto sample = resamplers_[index]->take_finished())
        fetched_->push_audio(AudioFrame{AudioFrameMetaData{0, working.info}, std::move(*sample)}, index);
    }
  } while (audio_positions_[index] < position);
}

}  // namespace corvan::media
