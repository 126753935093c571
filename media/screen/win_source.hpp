#pragma once
// The window source: a live media source with one video stream fed by the
// capture of one desktop window. Its frame-receive task takes the next
// captured image every 30 ms into a pooled payload and keeps the 5 newest in
// a ring; a player reads the ring through the stream's `read`, which stamps
// each frame with the microseconds since the source was last started.

#include <atomic>
#include <boost/circular_buffer.hpp>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "media/frame_pool.hpp"
#include "media/interfaces.hpp"
#include "media/lock_buffer.hpp"
#include "media/screen/screen.hpp"

namespace corvan::screen {

class ThreadFrameReceive {
 public:
  using Entry = media::ResourcePtr<media::Image>;
  static constexpr std::size_t kRingEntries = 5;
  static constexpr std::int64_t kPeriodNs = 30'000'000;

  // Starts the loop at once.
  explicit ThreadFrameReceive(const std::function<Entry()>& producer);
  // Stops the loop and waits for it.
  ~ThreadFrameReceive();
  ThreadFrameReceive(const ThreadFrameReceive&) = delete;
  ThreadFrameReceive& operator=(const ThreadFrameReceive&) = delete;

  // The oldest entry, or an empty one.
  Entry pop();

 private:
  void run();

  media::LockBuffer<boost::circular_buffer<Entry>> ring{kRingEntries};
  std::function<Entry()> producer;
  std::atomic<bool> stop_requested{false};
  std::mutex stop_mutex;  // with `stopping`: wakes the loop out of its pause at once
  std::condition_variable stopping;
  std::future<void> task;
};

class VideoSourceStream : public media::IVideoStream {
 public:
  using SizeProvider = std::function<utils::ImgSize()>;
  // Microseconds of the media clock at the source's last start.
  using StartProvider = std::function<std::uint64_t()>;

  VideoSourceStream(const SizeProvider& size_provider, const StartProvider& start_provider);
  ~VideoSourceStream() override;

  std::uint32_t stream_id() override { return 0; }
  media::ReadResult<media::VideoFrame> read() override;
  std::optional<std::uint64_t> optional_value_a() override { return std::nullopt; }
  utils::ImgSize size() override { return size_provider(); }
  std::optional<std::uint64_t> optional_value_b() override { return std::nullopt; }
  std::optional<std::uint64_t> optional_value_c() override { return std::nullopt; }

  // Grab once per `skip` + 1 produced entries.
  void set_frame_skip(std::uint32_t skip) { frame_skip = skip; }
  void set_source_capture(std::shared_ptr<IScreenCapture> capture);

 private:
  ThreadFrameReceive::Entry produce_frame();
  utils::Image<> grab_image(IScreenCapture& capture);
  std::shared_ptr<IScreenCapture> current_capture();

  SizeProvider size_provider;
  StartProvider start_provider;
  std::atomic<std::uint32_t> frame_skip{0};
  std::uint32_t skip_countdown = 0;  // frame-receive task only
  utils::Image<> cached_image;       // frame-receive task only
  std::mutex capture_mutex;          // guards source_capture
  std::shared_ptr<IScreenCapture> source_capture;
  media::VideoFramePool pool;
  ThreadFrameReceive receiver;  // last: destroyed first
};

class WinSource : public media::IMediaSource {
 public:
  // Throws std::runtime_error "Screen Window Not Present" when the window
  // cannot be found or captured.
  WinSource(const Window_pms& window, unsigned option);
  ~WinSource() override;

  std::uint32_t video_stream_count() override { return 1; }
  std::uint32_t audio_stream_count() override { return 0; }
  std::optional<media::VideoFrame> read_video_frame(std::uint32_t) override { return std::nullopt; }
  std::optional<media::AudioFrame> read_audio_frame(std::uint32_t) override { return std::nullopt; }
  std::set<int> source_kinds() override { return {media::kLiveSource}; }
  bool set_state(const media::PlayState& state) override;
  media::PlayState state() override { return play_state.load(); }
  std::shared_ptr<media::IVideoStream> video_stream(std::uint32_t) override { return stream; }
  std::shared_ptr<media::IAudioStream> audio_stream(std::uint32_t) override { return {}; }

 private:
  void window_closed();

  std::unique_ptr<IScreen> screen;
  std::shared_ptr<VideoSourceStream> stream;
  std::atomic<media::PlayState> play_state{media::PlayState::stopped};
  std::atomic<std::uint64_t> start_us{0};
  std::atomic<bool> closed{false};
  std::mutex state_mutex;  // a state change and the window's close, one at a time
};

// A window source for the listed window the record names (the very window
// when it is still listed under its title, else the first window of that
// exact title); empty when no window has that title.
std::shared_ptr<media::IMediaSource> create_window_source(const Window_pms& window, unsigned option);

}  // namespace corvan::screen
