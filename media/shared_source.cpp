#include "media/shared_source.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <optional>

#include "media/media_clock.hpp"
#include "media/media_logger.hpp"

namespace corvan::media {

// What the taps of one source share: the source, the state each tap asks
// for, and per video stream the newest frame read from the source.
class SourceShare {
 public:
  // One tap's place: the state it asked for, when it last started, and per
  // video stream the number of the last frame it was handed (0: none;
  // kNotStarted while the tap is stopped).
  struct Reader {
    static constexpr std::uint64_t kNotStarted = std::numeric_limits<std::uint64_t>::max();
    PlayState state = PlayState::stopped;
    std::atomic<std::uint64_t> start_us{0};
    std::vector<std::uint64_t> seen;
  };

  explicit SourceShare(std::shared_ptr<IMediaSource> source) : source_(std::move(source)) {
    const std::uint32_t count = source_->video_stream_count();
    for (std::uint32_t i = 0; i < count; ++i) streams_.push_back(std::make_unique<Stream>());
  }
  SourceShare(const SourceShare&) = delete;
  SourceShare& operator=(const SourceShare&) = delete;

  const std::shared_ptr<IMediaSource>& source() const { return source_; }
  std::size_t stream_count() const { return streams_.size(); }

  void join(Reader* reader) {
    std::lock_guard lock(state_mutex_);
    readers_.push_back(reader);
  }

  // A tap gone: the source follows the taps left, as their players left it.
  void leave(Reader* reader) {
    std::lock_guard lock(state_mutex_);
    std::erase(readers_, reader);
    const PlayState wanted = combined();
    if (wanted != applied_) {
      try {
        source_->set_state(wanted);
      } catch (const std::exception& error) {
        logger()->error("Shared Source State Not Set: {}", error.what());
      }
      applied_ = wanted;
    }
    if (wanted == PlayState::stopped) forget_frames();
  }

  PlayState state_of(const Reader& reader) {
    std::lock_guard lock(state_mutex_);
    return reader.state;
  }

  // The source is asked for what all taps together want: playing while any
  // plays, else paused while any is paused. A refusal (or an error) leaves
  // the tap's state as it was.
  bool set_state(Reader& reader, PlayState state) {
    const std::uint64_t requested_at = now_us();
    std::lock_guard lock(state_mutex_);
    const PlayState before = reader.state;
    reader.state = state;
    const PlayState wanted = combined();
    bool accepted = false;
    try {
      accepted = source_->set_state(wanted);
    } catch (...) {
      reader.state = before;
      throw;
    }
    if (!accepted) {
      reader.state = before;
      return false;
    }
    applied_ = wanted;
    const bool starts = before == PlayState::stopped && state != PlayState::stopped;
    if (starts) reader.start_us = requested_at;
    if (starts || state == PlayState::stopped) {
      // A player's clock runs, and its fetches come, before it asks its source
      // to play: a tap is handed nothing until it has started here, or a frame
      // would be stamped on a time line not begun yet (due only long after, if
      // ever) and handed to it once more when it starts.
      // A tap that starts is handed the newest frame at once: a window that
      // holds still shows on its second object before it next changes.
      for (std::size_t i = 0; i < streams_.size(); ++i) {
        std::lock_guard stream_lock(streams_[i]->mutex);
        reader.seen[i] = starts ? 0 : Reader::kNotStarted;
      }
    }
    if (wanted == PlayState::stopped) forget_frames();
    return true;
  }

  // Reads the source's stream for one tap: a new frame is kept as the
  // newest; the tap is handed the newest frame unless it had it already.
  // The first tap to take a frame gets its payload; every other tap gets a
  // copy, as each player filters its frames in their buffers. The kept
  // payload is never filtered by the first one: a player filters a frame in
  // its own buffer only once a newer one has come behind it, and that newer
  // one is then the kept frame.
  ReadResult<VideoFrame> read_video(std::uint32_t index, Reader& reader) {
    if (index >= streams_.size()) {
      const std::shared_ptr<IVideoStream> stream = source_->video_stream(index);
      return stream ? stream->read() : ReadResult<VideoFrame>{};
    }
    Stream& stream = *streams_[index];
    std::lock_guard lock(stream.mutex);
    const std::shared_ptr<IVideoStream> source_stream = source_->video_stream(index);
    if (!source_stream) return {};
    ReadResult<VideoFrame> result = source_stream->read();
    if (result.status == read_end_of_stream) return result;
    if (result.status == read_frame && result.frame) {
      stream.newest = std::move(result.frame);
      ++stream.number;
      stream.handed_out = false;
    }
    // A frame read for a tap not started yet is kept all the same: it is the
    // newest the tap is handed when it starts.
    if (!stream.newest || reader.seen[index] == Reader::kNotStarted || reader.seen[index] == stream.number) return {};
    reader.seen[index] = stream.number;
    VideoFrame frame{stream.newest->meta, {}};
    if (stream.handed_out) {
      frame.resource = stream.newest->resource.clone();
    } else {
      frame.resource = stream.newest->resource;
      stream.handed_out = true;
    }
    // Stamped on the tap's own time line, when it is read, as the source stamps its frames.
    const std::uint64_t now = now_us();
    const std::uint64_t start = reader.start_us;
    frame.meta.pts = now > start ? now - start : 0;
    return {read_frame, std::move(frame)};
  }

 private:
  struct Stream {
    std::mutex mutex;
    std::optional<VideoFrame> newest;
    std::uint64_t number = 0;  // of the newest frame, counted from 1
    bool handed_out = false;   // its payload went to a tap
  };

  PlayState combined() const {
    const auto any = [this](PlayState state) {
      return std::any_of(readers_.begin(), readers_.end(), [state](const Reader* r) { return r->state == state; });
    };
    if (any(PlayState::playing)) return PlayState::playing;
    if (any(PlayState::paused)) return PlayState::paused;
    return PlayState::stopped;
  }

  // A stopped source starts afresh: nothing from before is handed out after it.
  void forget_frames() {
    for (const auto& stream : streams_) {
      std::lock_guard lock(stream->mutex);
      stream->newest.reset();
    }
  }

  std::shared_ptr<IMediaSource> source_;
  std::mutex state_mutex_;
  std::vector<Reader*> readers_;
  PlayState applied_ = PlayState::stopped;
  std::vector<std::unique_ptr<Stream>> streams_;
};

namespace {

using Reader = SourceShare::Reader;

class TapStream final : public IVideoStream {
 public:
  TapStream(std::shared_ptr<SourceShare> share, std::shared_ptr<Reader> reader, std::uint32_t index)
      : share_(std::move(share)), reader_(std::move(reader)), index_(index) {}

  std::uint32_t stream_id() override {
    const auto stream = source_stream();
    return stream ? stream->stream_id() : index_;
  }
  ReadResult<VideoFrame> read() override { return share_->read_video(index_, *reader_); }
  std::optional<std::uint64_t> optional_value_a() override {
    const auto stream = source_stream();
    return stream ? stream->optional_value_a() : std::nullopt;
  }
  utils::ImgSize size() override {
    const auto stream = source_stream();
    return stream ? stream->size() : utils::ImgSize{0, 0};
  }
  std::optional<std::uint64_t> optional_value_b() override {
    const auto stream = source_stream();
    return stream ? stream->optional_value_b() : std::nullopt;
  }
  std::optional<std::uint64_t> optional_value_c() override {
    const auto stream = source_stream();
    return stream ? stream->optional_value_c() : std::nullopt;
  }

 private:
  std::shared_ptr<IVideoStream> source_stream() { return share_->source()->video_stream(index_); }

  std::shared_ptr<SourceShare> share_;
  std::shared_ptr<Reader> reader_;
  std::uint32_t index_;
};

// One player's view of a shared source. Audio streams are handed through
// as they are: no live source of the program has sound.
class SourceTap final : public IMediaSource {
 public:
  explicit SourceTap(std::shared_ptr<SourceShare> share)
      : share_(std::move(share)), reader_(std::make_shared<Reader>()) {
    reader_->seen.assign(share_->stream_count(), Reader::kNotStarted);
    for (std::uint32_t i = 0; i < share_->stream_count(); ++i)
      streams_.push_back(std::make_shared<TapStream>(share_, reader_, i));
    share_->join(reader_.get());
  }
  ~SourceTap() override { share_->leave(reader_.get()); }
  SourceTap(const SourceTap&) = delete;
  SourceTap& operator=(const SourceTap&) = delete;

  std::uint32_t video_stream_count() override { return source().video_stream_count(); }
  std::uint32_t audio_stream_count() override { return source().audio_stream_count(); }
  std::optional<VideoFrame> read_video_frame(std::uint32_t index) override { return source().read_video_frame(index); }
  std::optional<AudioFrame> read_audio_frame(std::uint32_t index) override { return source().read_audio_frame(index); }
  std::set<int> source_kinds() override { return source().source_kinds(); }
  bool set_state(const PlayState& state) override { return share_->set_state(*reader_, state); }
  PlayState state() override { return share_->state_of(*reader_); }
  std::shared_ptr<IVideoStream> video_stream(std::uint32_t index) override {
    return index < streams_.size() ? streams_[index] : source().video_stream(index);
  }
  std::shared_ptr<IAudioStream> audio_stream(std::uint32_t index) override { return source().audio_stream(index); }

 private:
  IMediaSource& source() { return *share_->source(); }

  std::shared_ptr<SourceShare> share_;
  std::shared_ptr<Reader> reader_;
  std::vector<std::shared_ptr<IVideoStream>> streams_;
};

}  // namespace

std::shared_ptr<IMediaSource> SharedSources::tap(const std::shared_ptr<IMediaSource>& source) {
  if (!source || !source->source_kinds().contains(kLiveSource)) return source;
  std::shared_ptr<SourceShare> share;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(shares_, [](const std::weak_ptr<SourceShare>& entry) { return entry.expired(); });
    for (const auto& entry : shares_) {
      std::shared_ptr<SourceShare> known = entry.lock();
      if (known && known->source() == source) {
        share = std::move(known);
        break;
      }
    }
    if (!share) {
      share = std::make_shared<SourceShare>(source);
      shares_.push_back(share);
    }
  }
  return std::make_shared<SourceTap>(std::move(share));
}

}  // namespace corvan::media
