#pragma once
// The pipe filter of a recording: it hands every rendered frame of its pipe to
// the video sink of a streamer, which writes it to the recording's
// destination. The filter never keeps its streamer alive.

#include <memory>
#include <string>
#include <vector>

#include "backend/scene/video_write_sink.hpp"
#include "media_assets/pipe_filter.hpp"
#include "ui/services/stream_info.hpp"

namespace corvan::media {
class IMediaStreamer;
}

namespace corvan::k5 {

struct RecordSettings {
  std::string destination;  // the file path or URL the user entered; also the sink's name
  VideoStreamInfo video;
  std::vector<AudioStreamInfo> audios;
};

class RecordFilter : public backend::VideoWriteSink, public IPipeFilter {
 public:
  static constexpr const char* kName = "Video Recorder";

  // Frames of the video profile's size go to the streamer's first video
  // sink. An empty streamer or one without a video sink throws
  // std::invalid_argument.
  static std::unique_ptr<RecordFilter> create(const std::shared_ptr<media::IMediaStreamer>& streamer,
                                              const RecordSettings& settings);
  RecordFilter(const std::shared_ptr<media::IMediaStreamer>& streamer, const RecordSettings& settings);
  ~RecordFilter() override;

  const RecordSettings& settings() const { return settings_; }
  std::weak_ptr<media::IMediaStreamer> streamer() const { return streamer_; }

 private:
  RecordSettings settings_;
  std::weak_ptr<media::IMediaStreamer> streamer_;
};

}  // namespace corvan::k5
