#include "app/record_filter.hpp"

#include <stdexcept>

#include "media/interfaces.hpp"

namespace corvan::k5 {

namespace {
media::IVideoSink* video_sink_of(const std::shared_ptr<media::IMediaStreamer>& streamer) {
  if (!streamer) throw std::invalid_argument("Record Filter Without Streamer");
  media::IVideoSink* sink = streamer->video_sink();
  if (sink == nullptr) throw std::invalid_argument("Record Filter Streamer Without Video Sink");
  return sink;
}
}  // namespace

std::unique_ptr<RecordFilter> RecordFilter::create(const std::shared_ptr<media::IMediaStreamer>& streamer,
                                                   const RecordSettings& settings) {
  return std::make_unique<RecordFilter>(streamer, settings);
}

// The sink belongs to the streamer, so the filter writes only while the
// streamer lives; a pipe may keep the filter longer than the media assets keep
// the streamer.
RecordFilter::RecordFilter(const std::shared_ptr<media::IMediaStreamer>& streamer, const RecordSettings& settings)
    : backend::VideoWriteSink(video_sink_of(streamer), settings.video.dimension, std::weak_ptr<const void>(streamer)),
      IPipeFilter(kName),
      settings_(settings),
      streamer_(streamer) {}

RecordFilter::~RecordFilter() = default;

}  // namespace corvan::k5
