/*
 * Gives each video stream of a player a frame reader and a source view. The reader pops frames for
 * its stream index from the shared processed-frames buffer. The source forwards state queries to
 * the fetcher's clock and every filter operation to the processor's chain, so sources given the
 * same processor see one chain.
 */
#include "media/video_source.hpp"

#include <stdexcept>

namespace corvan::media {

std::optional<VideoFrame> VideoFrameReader::current_frame() {
  // While the reader's own clock plays, its position is the cut-off for the frame popped. When the
  // clock is paused or stopped, the oldest waiting frame is taken at once.
  if (clock_.is_playing()) return processed_->try_pop_video(index_, clock_.position());
  return processed_->try_pop_video(index_);
}

VideoSource_impl::VideoSource_impl(std::uint32_t index, SourceFetcher* fetcher, FramesProcessor* processor,
                                   std::unique_ptr<VideoFrameReader>&& reader)
    : index_(index), processor_(processor), fetcher_(fetcher), reader_(std::move(reader)) {}

IVideoSource::IFilter* VideoSource_impl::add_filter(std::unique_ptr<IFilter>&& filter) {
  return processor_->filters().add(std::move(filter));
}

std::vector<const IVideoSource::IFilter*> VideoSource_impl::filters() const {
  // The snapshot is copied into const pointers, giving the chain as it stood at the call.
  const std::vector<IFilter*> all = processor_->filters().snapshot();
  return {all.begin(), all.end()};
}

std::vector<IVideoSource::IFilter*> VideoSource_impl::filters() { return processor_->filters().snapshot(); }

// This makes the same call as add_filter, with the returned pointer wrapped in an optional.
std::optional<IVideoSource::IFilter*> VideoSource_impl::push_filter(std::unique_ptr<IFilter>&& filter) {
  return processor_->filters().add(std::move(filter));
}

std::optional<IVideoSource::IFilter*> VideoSource_impl::insert_filter(std::size_t index,
                                                                      std::unique_ptr<IFilter>&& filter) {
  return processor_->filters().insert(index, std::move(filter));
}

void VideoSource_impl::remove_filter(IFilter* filter) { processor_->filters().remove(filter); }

void VideoSource_impl::remove_filter(std::size_t index) { processor_->filters().remove(index); }

// The size is read anew on each call from the fetcher's source stream with this index.
utils::ImgSize VideoSource_impl::size() { return fetcher_->source()->video_stream(index_)->size(); }

// Frames are taken through current_frame; this entry always throws std::invalid_argument.
std::optional<VideoFrame> VideoSource_impl::next_frame() {
  throw std::invalid_argument("Don't User Next Frame, Its Removed");
}

}  // namespace corvan::media
