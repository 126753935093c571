/*
 * Plays one media source in stages: the fetcher pulls frames into the fetched buffer, the
 * processor filters them into the processed buffer, and one reader per stream takes them out.
 * set_media_source sizes both buffers by the source's kind, builds one video and one audio source
 * per stream, and installs the callbacks for frame arrival, source end and video fetch. The
 * fetcher's clock holds the player state, and play, pause and stop move every reader's clock with
 * it. update, called periodically, reruns the filters after a chain change or while paused, and
 * turns recorded source-end events into stops.
 */
#include "media/media_player.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "media/media_logger.hpp"

namespace corvan::media {

// Pops until the stream has nothing left, passing the clock's position while playing and no
// position otherwise.
bool AudioFrameReader::forward() {
  const std::shared_ptr<AudioRing> target = buffer();
  if (!target) return false;
  const bool playing = clock_.is_playing();
  bool delivered = false;
  while (true) {
    std::optional<AudioFrame> frame =
        playing ? processed_->try_pop_audio(index_, clock_.position()) : processed_->try_pop_audio(index_);
    if (!frame) break;
    // The empty frame is already popped, so skipping it drops it.
    if (!frame->resource.payload) continue;
    // The ring stays locked for one push only, not across the whole loop.
    auto locked = target->acquire();
    locked->push_back(std::move(*frame));
    delivered = true;
  }
  return delivered;
}

AudioSource_Impl::AudioSource_Impl(std::uint32_t index, FramesProcessor* processor, SourceFetcher* fetcher,
                                   std::unique_ptr<AudioFrameReader>&& reader)
    : index_(index), processor_(processor), fetcher_(fetcher), reader_(std::move(reader)) {}

// Each call allocates a new planar stereo float block of kFrameSamples samples, owned by the
// returned ResourcePtr.
std::optional<AudioFrame> AudioSource_Impl::make_frame() {
  auto* silent = new Sample(AudioMetaData(AudioFormat(audio_format::F32P_STEREO, 44'100), kFrameSamples));
  return AudioFrame{AudioFrameMetaData{0, audio_format::F32P_STEREO}, ResourcePtr<Sample>(silent)};
}

// fetched_ and processed_ are declared before fetcher_ and processor_, so both buffers exist when
// their addresses are handed over.
MediaPlayerImpl::MediaPlayerImpl(const std::shared_ptr<IMediaSource>& source, TaskScheduler* scheduler)
    : fetched_(3, 4),
      processed_(3, 5),
      scheduler_(scheduler),
      fetcher_(&fetched_, scheduler),
      processor_(scheduler, &fetched_, &processed_) {
  // A source that is neither live nor recorded keeps these constructor sizes.
  set_media_source(source);
  processor_.set_synchronous(false);
}

MediaPlayerImpl::~MediaPlayerImpl() {
  if (!fetcher_.clock().is_stopped()) {
    stop();
    processor_.filters().clear();
  }
  // Nothing may reach the readers while they go: no fetch or processing run is left.
  fetcher_.wait_idle();
  processor_.wait_idle();
  // audio_sources_ is destroyed before processed_, and the callback reaches into it, so the
  // callback is cleared first.
  processed_.set_on_frame(nullptr);
}

void MediaPlayerImpl::set_media_source(const std::shared_ptr<IMediaSource>& source) {
  const std::set<int> kinds = source->source_kinds();
  // Live sources get short buffers and no clock offset; recorded ones get 8 video and 12 audio in
  // both buffers and a 100'000 µs offset.
  if (kinds.contains(kLiveSource)) {
    fetched_.reset_video(3);
    fetched_.reset_audio(4);
    processed_.reset_video(3);
    processed_.reset_audio(6);
    fetcher_.clock().set_offset(0);
    logger()->info("Media Source Live");
  } else if (kinds.contains(kRecordedSource)) {
    for (FramesBuffer* buffer : {&fetched_, &processed_}) {
      buffer->reset_video(8);
      buffer->reset_audio(12);
    }
    fetcher_.clock().set_offset(kRecordedOffsetUs);
    logger()->info("Media Source Recorded");
  }

  video_sources_.clear();
  audio_sources_.clear();
  fetcher_.set_source(source);
  // Rings are added in stream order, so ring i is read by the source built for stream i below.
  for (FramesBuffer* buffer : {&fetched_, &processed_})
    buffer->add_rings(source->video_stream_count(), source->audio_stream_count());

  for (std::uint32_t i = 0; i < source->video_stream_count(); ++i)
    video_sources_.push_back(std::make_unique<VideoSource_impl>(i, &fetcher_, &processor_,
                                                                std::make_unique<VideoFrameReader>(&processed_, i)));
  logger()->debug("Media Sources VStreams {}", video_sources_.size());

  for (std::uint32_t i = 0; i < source->audio_stream_count(); ++i)
    audio_sources_.push_back(std::make_unique<AudioSource_Impl>(i, &processor_, &fetcher_,
                                                                std::make_unique<AudioFrameReader>(&processed_, i)));
  logger()->debug("Media Sources AStreams {}", audio_sources_.size());

  // Only audio is pushed on arrival; a non-audio index is ignored here.
  processed_.set_on_frame([this](bool is_video, unsigned index) {
    if (!is_video) checked_at(audio_sources_, index)->reader().forward();
  });
  fetcher_.set_on_end([this] { on_source_end(); });
  // A source whose picture does not change brings no frame that would show a
  // changed filter chain: the stream's last frame goes through it again.
  rerun_wanted_ = std::vector<std::atomic<bool>>(video_sources_.size());
  fetcher_.set_on_video_fetched([this](std::uint32_t index, bool brought) {
    // exchange clears the flag, so one chain change gives at most one rerun, and an index past the
    // flags is ignored.
    if (index >= rerun_wanted_.size() || !rerun_wanted_[index].exchange(false)) return;
    // A newly fetched frame goes through the changed chain anyway, so a rerun is only needed when
    // nothing came.
    if (!brought) processor_.schedule_video_frame(index);
  });
}

// Runs from the fetcher's callback: it only queues the event, and update does the stopping.
void MediaPlayerImpl::on_source_end() {
  logger()->info("Source Fetcher EOF");
  std::lock_guard lock(events_mutex_);
  events_.push_back(kEventSourceEnded);
}

void MediaPlayerImpl::start_streams() {
  fetcher_.play();
  for (auto& source : video_sources_) source->reader().clock().play();
  for (auto& source : audio_sources_) source->reader().clock().play();
}

void MediaPlayerImpl::play() {
  start_streams();
  logger()->debug("Media Player Impl Play");
}

void MediaPlayerImpl::pause() {
  // A stopped source is started first, so that the pause leaves it ready to resume.
  if (fetcher_.clock().is_stopped()) start_streams();
  fetcher_.pause();
  for (auto& source : video_sources_) source->reader().clock().pause();
  for (auto& source : audio_sources_) source->reader().clock().pause();
  logger()->debug("Media Player Impl Pause");
}

// Each video stream gets an all-zero RGBA frame of its own size, pushed after its clock stops.
void MediaPlayerImpl::stop() {
  fetcher_.stop();
  for (auto& source : video_sources_) {
    const utils::ImageMetaData meta(source->size(), utils::pix::RGBA8);
    ResourcePtr<Image> image = pool_.get_frame(meta);
    // A reused buffer holds an earlier picture; the stop frame shows none.
    std::fill(image.payload->data.begin(), image.payload->data.end(), std::uint8_t{0});
    source->reader().clock().stop();
    processed_.push_video(VideoFrame{VideoFrameMetaData{0, utils::pix::RGBA8}, std::move(image)},
                          source->reader().index());
  }
  for (auto& source : audio_sources_) source->reader().clock().stop();
  logger()->debug("Media Player Impl Stop");
}

void MediaPlayerImpl::update() {
  const std::uint64_t filter_changes = processor_.filters().changes();
  // The seen count is updated on every call, so a change made while paused or stopped sets no
  // flags. Example: 5 seen and 6 now gives a change; the next update sees 6 and 6 and gives none.
  const bool chain_changed = filters_seen_.exchange(filter_changes) != filter_changes;
  if (fetcher_.clock().is_playing()) {
    if (chain_changed)
      for (auto& wanted : rerun_wanted_) wanted = true;
    fetcher_.update();
  } else if (fetcher_.clock().is_paused()) {
    // While paused, every stream's frame is filtered again on every update.
    for (std::uint32_t i = 0; i < video_sources_.size(); ++i) processor_.schedule_video_frame(i);
  }
  int stops = 0;
  {
    std::lock_guard lock(events_mutex_);
    // Each end event recorded since the last update gives one stop call.
    stops = static_cast<int>(std::count(events_.begin(), events_.end(), kEventSourceEnded));
    events_.clear();
  }
  // Stopping waits for the fetch tasks, so it runs without the event lock.
  for (int i = 0; i < stops; ++i) stop();
}

}  // namespace corvan::media
