/*
 * Provides the shared test scaffolding for the media tests. ManualClock replaces the library's
 * time source through a global hook, so only one Scope should be installed at a time. The fakes
 * guard their queues and logs with mutexes because engine worker threads call them while test
 * threads read them. FakeSink's per-stream objects keep a raw pointer back to their sink and
 * record into its shared write log, which gives the order across streams. MediaEngineTest gathers
 * the clock, log capture, pools and scheduler that player and streamer tests need.
 */
#pragma once
// Fake sources, sinks, filters and a hand-driven clock for the media tests.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/buffer_manager.hpp"
#include "media/frame_pool.hpp"
#include "media/interfaces.hpp"
#include "media/media_clock.hpp"
#include "media/media_logger.hpp"
#include "media/task_scheduler.hpp"
#include "support/log_capture.hpp"

namespace media_test {

using namespace corvan::media;
namespace utils = corvan::utils;

// Time moves only when a test says so. Install with ManualClock::Scope.
struct ManualClock {
  // The value is in nanoseconds, as the advance helpers show, and starts at 1000 s. It is static
  // and never reset, so time carries over between tests.
  static inline std::atomic<std::int64_t> now{1'000'000'000'000};
  static std::int64_t read() { return now.load(); }
  static void advance_us(std::int64_t us) { now += us * 1000; }
  static void advance_ms(std::int64_t ms) { now += ms * 1'000'000; }
  struct Scope {
    // The Scope installs a process-wide source, and its destructor restores the default by passing
    // nullptr.
    Scope() { set_time_source(&ManualClock::read); }
    ~Scope() { set_time_source(nullptr); }
  };
};

// Polls a condition until it holds or the time-out passes; the result says which.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  // The deadline uses the real steady clock, so polling still ends when ManualClock is installed
  // and frozen.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // This is a busy poll that yields instead of sleeping, so it reacts fast to another thread's
    // progress.
    std::this_thread::yield();
  }
  return true;
}

// Captures the "media" logger's lines for the life of the object.
class MediaLogCapture {
 public:
  MediaLogCapture() {
    // Any existing "media" logger is dropped first so that setup_logger builds a new one with the
    // capturing sink. The destructor drops it again so later tests do not log into this sink.
    spdlog::drop("media");
    setup_logger({sink_})->set_level(spdlog::level::trace);
  }
  ~MediaLogCapture() { spdlog::drop("media"); }
  std::vector<corvan::test::LogLine> lines() const { return sink_->lines(); }
  bool contains(const std::string& text) const { return sink_->count(text) > 0; }

 private:
  std::shared_ptr<corvan::test::CapturingSink> sink_ = std::make_shared<corvan::test::CapturingSink>();
};

inline VideoFrame make_video_frame(VideoFramePool& pool, utils::ImgSize size, std::uint64_t pts,
                                   std::uint8_t fill = 0) {
  ResourcePtr<Image> image = pool.get_frame(utils::ImageMetaData(size, utils::pix::RGBA8));
  // Sets every byte, so a test can recognise the frame, or a filter's change to it, by reading any
  // byte.
  std::fill(image.payload->data.begin(), image.payload->data.end(), fill);
  return VideoFrame{VideoFrameMetaData{pts, utils::pix::RGBA8}, std::move(image)};
}

inline AudioFrame make_audio_frame(AudioFramePool& pool, const AudioFormat& format, std::uint64_t samples,
                                   std::uint64_t pts) {
  // The sample count in AudioMetaData sets the size of the pooled buffer, and the frame's metadata
  // takes its pts and format info.
  return AudioFrame{AudioFrameMetaData{pts, format.info}, pool.get_frame(AudioMetaData(format, samples))};
}

// A video stream that hands out the frames queued in it, then reports `idle_status`.
class FakeVideoStream : public IVideoStream {
 public:
  explicit FakeVideoStream(utils::ImgSize size) : size_(size) {}
  std::uint32_t stream_id() override { return 0; }
  // Every call is counted, even when empty. An empty queue reports `idle_status`, which tests can
  // change to simulate other read codes.
  ReadResult<VideoFrame> read() override {
    std::lock_guard lock(mutex_);
    ++reads;
    if (frames_.empty()) return {idle_status, std::nullopt};
    ReadResult<VideoFrame> result{read_frame, std::move(frames_.front())};
    frames_.pop_front();
    return result;
  }
  // The three optional values are always empty in this fake.
  std::optional<std::uint64_t> optional_value_a() override { return {}; }
  utils::ImgSize size() override { return size_; }
  std::optional<std::uint64_t> optional_value_b() override { return {}; }
  std::optional<std::uint64_t> optional_value_c() override { return {}; }

  void queue(VideoFrame frame) {
    std::lock_guard lock(mutex_);
    frames_.push_back(std::move(frame));
  }
  std::atomic<int> reads{0};
  std::atomic<std::int32_t> idle_status{read_no_frame};

 private:
  utils::ImgSize size_;
  std::mutex mutex_;
  std::deque<VideoFrame> frames_;
};

class FakeAudioStream : public IAudioStream {
 public:
  explicit FakeAudioStream(AudioFormat format) : format_(format) {}
  std::uint32_t stream_id() override { return 0; }
  ReadResult<AudioFrame> read() override {
    std::lock_guard lock(mutex_);
    // Unlike the video fake, an empty queue always reports read_no_frame.
    if (frames_.empty()) return {read_no_frame, std::nullopt};
    ReadResult<AudioFrame> result{read_frame, std::move(frames_.front())};
    frames_.pop_front();
    return result;
  }
  AudioInfo audio_info() override { return format_.info; }
  std::uint64_t sample_rate() override { return format_.sample_rate; }
  void queue(AudioFrame frame) {
    std::lock_guard lock(mutex_);
    frames_.push_back(std::move(frame));
  }

 private:
  AudioFormat format_;
  std::mutex mutex_;
  std::deque<AudioFrame> frames_;
};

class FakeSource : public IMediaSource {
 public:
  FakeSource(std::set<int> kinds, std::vector<utils::ImgSize> video, std::vector<AudioFormat> audio = {})
      : kinds_(std::move(kinds)) {
    for (auto size : video) video_.push_back(std::make_shared<FakeVideoStream>(size));
    for (auto format : audio) audio_.push_back(std::make_shared<FakeAudioStream>(format));
  }
  std::uint32_t video_stream_count() override { return static_cast<std::uint32_t>(video_.size()); }
  std::uint32_t audio_stream_count() override { return static_cast<std::uint32_t>(audio_.size()); }
  std::optional<VideoFrame> read_video_frame(std::uint32_t) override { return {}; }
  std::optional<AudioFrame> read_audio_frame(std::uint32_t) override { return {}; }
  std::set<int> source_kinds() override { return kinds_; }
  // Records every requested state in order and always succeeds, so tests can check the sequence of
  // play, pause and stop.
  bool set_state(const PlayState& state) override {
    std::lock_guard lock(mutex_);
    states.push_back(state);
    state_ = state;
    return true;
  }
  PlayState state() override {
    std::lock_guard lock(mutex_);
    return state_;
  }
  // at() throws std::out_of_range for an index past the streams built in the constructor.
  std::shared_ptr<IVideoStream> video_stream(std::uint32_t index) override { return video_.at(index); }
  std::shared_ptr<IAudioStream> audio_stream(std::uint32_t index) override { return audio_.at(index); }

  FakeVideoStream& video(std::size_t i) { return *video_.at(i); }
  FakeAudioStream& audio(std::size_t i) { return *audio_.at(i); }
  std::vector<PlayState> state_log() {
    std::lock_guard lock(mutex_);
    return states;
  }

 private:
  std::set<int> kinds_;
  std::vector<std::shared_ptr<FakeVideoStream>> video_;
  std::vector<std::shared_ptr<FakeAudioStream>> audio_;
  std::mutex mutex_;
  std::vector<PlayState> states;
  PlayState state_ = PlayState::stopped;
};

// Records every write as "v<i>" / "a<j>" in arrival order.
class FakeSink : public IMediaSink {
 public:
  FakeSink(std::uint32_t video_streams, std::uint32_t audio_streams) {
    // Each stream is given this sink's address and index, and writes its record into the sink's
    // logs under the sink's mutex.
    for (std::uint32_t i = 0; i < video_streams; ++i) video_.push_back(std::make_shared<VideoStream>(this, i));
    for (std::uint32_t j = 0; j < audio_streams; ++j) audio_.push_back(std::make_shared<AudioStream>(this, j));
  }
  std::uint32_t video_stream_count() override { return static_cast<std::uint32_t>(video_.size()); }
  std::uint32_t audio_stream_count() override { return static_cast<std::uint32_t>(audio_.size()); }
  std::shared_ptr<IVideoSinkStream> video_stream(std::uint32_t i) override { return video_.at(i); }
  std::shared_ptr<IAudioSinkStream> audio_stream(std::uint32_t j) override { return audio_.at(j); }
  void set_state(const int& state) override {
    std::lock_guard lock(mutex_);
    states.push_back(state);
  }
  // Runs the hook before answering. The media manager tests use it to see when a periodic update
  // reaches this sink, or to hold that update.
  std::int32_t is_busy() override {
    if (on_busy_query) on_busy_query();
    return busy;
  }

  std::vector<std::string> writes() {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  std::vector<VideoFrame> video_frames() {
    std::lock_guard lock(mutex_);
    return video_frames_;
  }
  std::vector<int> state_log() {
    std::lock_guard lock(mutex_);
    return states;
  }
  std::atomic<std::int32_t> busy{0};
  std::function<void()> on_busy_query;

 private:
  struct VideoStream : IVideoSinkStream {
    VideoStream(FakeSink* o, std::uint32_t i) : owner(o), index(i) {}
    void write(VideoFrame&& frame) override {
      std::lock_guard lock(owner->mutex_);
      owner->writes_.push_back("v" + std::to_string(index));
      // Video frames are kept, so their pooled buffers stay in use for as long as the sink lives.
      owner->video_frames_.push_back(std::move(frame));
    }
    // Every video stream reports 64 by 32 RGBA8, whatever its index.
    utils::ImageMetaData stream_info() override { return utils::ImageMetaData({64, 32}, utils::pix::RGBA8); }
    FakeSink* owner;
    std::uint32_t index;
  };
  struct AudioStream : IAudioSinkStream {
    AudioStream(FakeSink* o, std::uint32_t i) : owner(o), index(i) {}
    // The audio frame is dropped at once; only the "a<j>" entry is recorded.
    void write(AudioFrame&&) override {
      std::lock_guard lock(owner->mutex_);
      owner->writes_.push_back("a" + std::to_string(index));
    }
    AudioFormat stream_info() override { return AudioFormat(audio_format::F32P_STEREO, 48'000); }
    FakeSink* owner;
    std::uint32_t index;
  };

  std::vector<std::shared_ptr<VideoStream>> video_;
  std::vector<std::shared_ptr<AudioStream>> audio_;
  std::mutex mutex_;
  std::vector<std::string> writes_;
  std::vector<VideoFrame> video_frames_;
  std::vector<int> states;
};

// Adds `delta` to every byte of the image; counts its calls.
class AddFilter : public IVideoSource::IFilter {
 public:
  explicit AddFilter(std::uint8_t delta, std::atomic<int>* destroyed = nullptr)
      : delta_(delta), destroyed_(destroyed) {}
  // The optional counter lets a test check how many times a filter is destroyed, such as a pointer
  // held twice.
  ~AddFilter() override {
    if (destroyed_) ++*destroyed_;
  }
  void process(Image& image) override {
    ++calls;
    // The cast wraps modulo 256: a byte of 250 plus a delta of 10 becomes 4.
    for (auto& b : image.data) b = static_cast<std::uint8_t>(b + delta_);
  }
  std::atomic<int> calls{0};

 private:
  std::uint8_t delta_;
  std::atomic<int>* destroyed_;
};

// Planar 32-bit float stereo at 48 kHz, which is also the format FakeSink's audio streams report.
inline const AudioFormat kWorking(audio_format::F32P_STEREO, 48'000);

// Hand-driven time, captured log lines, frame pools and a two-worker scheduler
// (declared first, so it outlives the player or streamer under test).
class MediaEngineTest : public ::testing::Test {
 protected:
  ManualClock::Scope clock_scope;
  MediaLogCapture log;
  VideoFramePool frames;
  AudioFramePool samples;
  // Two worker threads; the one-worker cases in the manager tests build their own manager instead.
  TaskScheduler scheduler{2};
};

}  // namespace media_test
