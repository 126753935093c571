#pragma once
// The abstract classes the media engine is written against: sources and
// their streams, players with their per-stream video and audio sources,
// streamers with their per-stream sinks, and media sinks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "foundation/image.hpp"
#include "media/frame.hpp"
#include "media/lock_buffer.hpp"
#include "media/media_clock.hpp"

namespace corvan::media {

// Status of a stream read.
enum ReadStatus : std::int32_t { read_frame = 0, read_end_of_stream = 1, read_no_frame = 2 };

template <class FrameT>
struct ReadResult {
  std::int32_t status = read_no_frame;
  std::optional<FrameT> frame;
};

// Kinds a source reports: live (captured now) or recorded.
inline constexpr int kLiveSource = 0;
inline constexpr int kRecordedSource = 1;

template <class FrameT>
class IMediaSourceStream {
 public:
  virtual ~IMediaSourceStream() = default;
  virtual std::uint32_t stream_id() = 0;
  virtual ReadResult<FrameT> read() = 0;
};

class IVideoStream : public IMediaSourceStream<VideoFrame> {
 public:
  virtual std::optional<std::uint64_t> optional_value_a() = 0;
  virtual utils::ImgSize size() = 0;
  virtual std::optional<std::uint64_t> optional_value_b() = 0;
  virtual std::optional<std::uint64_t> optional_value_c() = 0;
};

class IAudioStream : public IMediaSourceStream<AudioFrame> {
 public:
  virtual AudioInfo audio_info() = 0;
  virtual std::uint64_t sample_rate() = 0;
};

// What a player plays; the capture sources implement it with one video stream.
class IMediaSource {
 public:
  virtual ~IMediaSource() = default;
  virtual std::uint32_t video_stream_count() = 0;
  virtual std::uint32_t audio_stream_count() = 0;
  virtual std::optional<VideoFrame> read_video_frame(std::uint32_t index) = 0;
  virtual std::optional<AudioFrame> read_audio_frame(std::uint32_t index) = 0;
  virtual std::set<int> source_kinds() = 0;
  virtual bool set_state(const PlayState& state) = 0;
  virtual PlayState state() = 0;
  virtual std::shared_ptr<IVideoStream> video_stream(std::uint32_t index) = 0;
  virtual std::shared_ptr<IAudioStream> audio_stream(std::uint32_t index) = 0;
};

class IVideoSource {
 public:
  class IFilter {
   public:
    virtual ~IFilter() = default;
    // Filters the image in place; may be called concurrently on different images.
    virtual void process(Image& image) = 0;
  };

  virtual ~IVideoSource() = default;
  virtual bool is_playing() = 0;
  virtual bool is_stopped() = 0;
  virtual bool is_paused() = 0;
  virtual void set_clone_frames(bool clone) = 0;
  virtual IFilter* add_filter(std::unique_ptr<IFilter>&& filter) = 0;
  virtual std::vector<const IFilter*> filters() const = 0;
  virtual std::vector<IFilter*> filters() = 0;
  virtual std::optional<IFilter*> push_filter(std::unique_ptr<IFilter>&& filter) = 0;
  virtual std::optional<IFilter*> insert_filter(std::size_t index, std::unique_ptr<IFilter>&& filter) = 0;
  virtual void remove_filter(IFilter* filter) = 0;
  virtual void remove_filter(std::size_t index) = 0;
  virtual utils::ImgSize size() = 0;
  virtual utils::PixelFormat image_meta_data() = 0;
  virtual std::optional<VideoFrame> next_frame() = 0;
  virtual std::optional<VideoFrame> current_frame() = 0;
  // A filter's settings were changed in place (through its panel): the
  // stream's last frame goes through the chain again, so that the picture of
  // a source that brings no new frame follows the change.
  virtual void filters_changed() {}
};

class IAudioSource {
 public:
  virtual ~IAudioSource() = default;
  virtual bool is_playing() = 0;
  virtual bool is_stopped() = 0;
  virtual bool is_paused() = 0;
  virtual std::uint32_t frame_samples() = 0;
  virtual std::uint64_t sample_rate() = 0;
  virtual AudioInfo audio_info() = 0;
  virtual std::optional<AudioFrame> make_frame() = 0;
  virtual void set_buffer(const std::shared_ptr<AudioRing>& buffer) = 0;
  virtual std::shared_ptr<AudioRing> buffer() = 0;
};

class IMediaPlayer {
 public:
  virtual ~IMediaPlayer() = default;
  virtual std::size_t video_source_count() = 0;
  virtual IVideoSource* video_source(unsigned index) = 0;
  virtual std::size_t audio_source_count() = 0;
  virtual IAudioSource* audio_source(unsigned index) = 0;
  virtual void reserved_operation() = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual bool is_playing() = 0;
  virtual bool is_paused() = 0;
  virtual bool is_stopped() = 0;
};

class IVideoSink {
 public:
  virtual ~IVideoSink() = default;
  virtual bool is_playing() = 0;
  virtual bool is_paused() = 0;
  virtual bool is_stopped() = 0;
  virtual void set_clone_frames(bool clone) = 0;
  virtual void write(VideoFrame&& frame) = 0;
};

class IAudioSink {
 public:
  virtual ~IAudioSink() = default;
  virtual bool is_playing() = 0;
  virtual bool is_paused() = 0;
  virtual bool is_stopped() = 0;
  virtual void write(AudioFrame&& frame) = 0;
  virtual void set_buffer(const std::shared_ptr<AudioRing>& buffer) = 0;
  virtual std::shared_ptr<AudioRing> buffer() = 0;
  virtual void drain() = 0;
};

// What one stream of a media sink takes and reports.
class IVideoSinkStream {
 public:
  virtual ~IVideoSinkStream() = default;
  virtual void write(VideoFrame&& frame) = 0;
  virtual utils::ImageMetaData stream_info() = 0;
};

class IAudioSinkStream {
 public:
  virtual ~IAudioSinkStream() = default;
  virtual void write(AudioFrame&& frame) = 0;
  virtual AudioFormat stream_info() = 0;
};

// Sink-writer states handed to a media sink.
inline constexpr int kSinkStarted = 0;
inline constexpr int kSinkStopped = 1;

class IMediaSink {
 public:
  virtual ~IMediaSink() = default;
  virtual std::uint32_t video_stream_count() = 0;
  virtual std::uint32_t audio_stream_count() = 0;
  virtual std::shared_ptr<IVideoSinkStream> video_stream(std::uint32_t index) = 0;
  virtual std::shared_ptr<IAudioSinkStream> audio_stream(std::uint32_t index) = 0;
  virtual void set_state(const int& state) = 0;
  // The streamer lets its writer post writes only while this is 0.
  virtual std::int32_t is_busy() = 0;
};

class IMediaStreamer {
 public:
  virtual ~IMediaStreamer() = default;
  virtual std::size_t audio_sink_count() = 0;
  virtual IVideoSink* video_sink() = 0;
  virtual IAudioSink* audio_sink(unsigned index) = 0;
  virtual std::size_t video_sink_count() = 0;
  virtual std::size_t audio_stream_count() = 0;
  virtual utils::ImageMetaData video_stream_info(unsigned index) = 0;
  virtual AudioFormat audio_stream_info(unsigned index) = 0;
  virtual bool set_audio_sink_active(unsigned index, bool active) = 0;
  virtual bool audio_sink_active(unsigned index) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual bool is_playing() = 0;
  virtual bool is_paused() = 0;
  virtual bool is_stopped() = 0;
};

// Element access for the per-stream lists, with the error text callers rely on.
template <class Vector>
auto& checked_at(Vector& items, std::size_t index) {
  if (index >= items.size()) throw std::out_of_range("invalid vector subscript");
  return items[index];
}

}  // namespace corvan::media
