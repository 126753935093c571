/*
 * Implements the window source's video path: a frame-receive task calls `produce_frame` about
 * every 30 ms, which grabs an image from the stream's current capture (or repeats a cached one
 * when frames are skipped), moves its pixels into a pooled payload and hands the payload's old
 * buffer back to the capture; `read` pops the oldest ring entry and stamps it. `WinSource` owns
 * the screen and the stream: `set_state` starts the capture and gives it to the stream, while
 * stopping or the window's close takes it away again. `state_mutex` keeps a state change and the
 * close from interleaving.
 */
#include "media/screen/win_source.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <stdexcept>

#include "media/media_clock.hpp"
#include "media/screen/screen_logger.hpp"
#include "media/screen/win_capture.hpp"
#include "media/screen/window_lookup.hpp"

namespace corvan::screen {

// ---------------------------------------------------------------------------
// Frame-receive task

ThreadFrameReceive::ThreadFrameReceive(const std::function<Entry()>& producer_) : producer(producer_) {
  // `receiver` is VideoSourceStream's last member, so the producer's state is built before this
  // loop's first call and outlives the loop.
  task = std::async(std::launch::async, [this] { run(); });
}

ThreadFrameReceive::~ThreadFrameReceive() {
  {
    // Setting the flag under `stop_mutex` keeps it from landing between the wait's predicate check
    // and its sleep, so the notify below is never missed.
    std::lock_guard lock(stop_mutex);
    stop_requested = true;
  }
  stopping.notify_all();
  // Returns only after a producer call under way has finished.
  if (task.valid()) task.wait();
}

void ThreadFrameReceive::run() {
  while (!stop_requested.load()) {
    const std::int64_t t0 = media::now_ns();
    try {
      // The ring stays locked while the producer runs, so a concurrent `pop` waits for the grab in
      // progress; an empty entry from the producer still takes a slot.
      auto locked = ring.acquire();
      locked->push_back(producer());  // a full ring drops its oldest entry
    } catch (const std::exception& error) {
      // That entry is lost; the next pass tries again.
      log_error("{}", std::string(error.what()));
    }
    // The rest of the 30 ms, or until the stream goes.
    const std::int64_t left = t0 + kPeriodNs - media::now_ns();
    // If the pass took 12 ms the loop pauses 18 ms; if it took 35 ms, `left` is negative and the
    // next pass starts at once.
    if (left > 0) {
      std::unique_lock lock(stop_mutex);
      stopping.wait_for(lock, std::chrono::nanoseconds(left), [this] { return stop_requested.load(); });
    }
  }
}

ThreadFrameReceive::Entry ThreadFrameReceive::pop() {
  auto locked = ring.acquire();
  Entry entry;
  if (!locked->empty()) {
    entry = std::move(locked->front());
    locked->pop_front();
  }
  return entry;
}

// ---------------------------------------------------------------------------
// The video stream

VideoSourceStream::VideoSourceStream(const SizeProvider& size_provider_, const StartProvider& start_provider_)
    : size_provider(size_provider_),
      start_provider(start_provider_),
      cached_image({100, 100}, utils::pix::RGBA8),
      receiver([this] { return produce_frame(); }) {}

VideoSourceStream::~VideoSourceStream() = default;

void VideoSourceStream::set_source_capture(std::shared_ptr<IScreenCapture> capture) {
  std::lock_guard lock(capture_mutex);
  source_capture = std::move(capture);
}

std::shared_ptr<IScreenCapture> VideoSourceStream::current_capture() {
  std::lock_guard lock(capture_mutex);
  return source_capture;
}

ThreadFrameReceive::Entry VideoSourceStream::produce_frame() {
  const std::shared_ptr<IScreenCapture> capture = current_capture();
  if (!capture) return {};
  utils::Image<> image = grab_image(*capture);
  // A 0 x 0 image, such as a capture's grab with nothing queued, yields an empty entry, which
  // `read` reports as no frame.
  if (image.meta.size.width == 0 || image.meta.size.height == 0) return {};
  ThreadFrameReceive::Entry entry = pool.get_frame(image.meta);
  // The payload takes the pixels over, without a copy; its own spent buffer
  // goes back to the capture for the next image.
  std::swap(entry.payload->data, image.data);
  entry.payload->meta = image.meta;
  // Only captures that also implement IImageRecycler take buffers back; an empty swapped-out
  // buffer is not handed back.
  if (auto* recycler = dynamic_cast<IImageRecycler*>(capture.get()); recycler && !image.data.empty())
    recycler->give_back(std::move(image.data));
  return entry;
}

utils::Image<> VideoSourceStream::grab_image(IScreenCapture& capture) {
  const std::uint32_t skip = frame_skip.load();
  if (skip == 0) return capture.grab();
  // With skip 2: the first call grabs and sets the countdown to 2, the next two calls return the
  // cached copy, the fourth grabs again, so one grab per 3 entries.
  if (skip_countdown == 0) {
    skip_countdown = skip;
    cached_image = capture.grab();
  } else {
    --skip_countdown;
  }
  return cached_image;
}

media::ReadResult<media::VideoFrame> VideoSourceStream::read() {
  if (!current_capture()) return {media::read_no_frame, std::nullopt};
  ThreadFrameReceive::Entry entry = receiver.pop();
  if (!entry.payload) return {media::read_no_frame, std::nullopt};
  const std::int64_t now = media::now_ns();
  const std::uint64_t start = start_provider();
  // `start * 1000` turns microseconds into nanoseconds; dividing the difference by 1000 gives
  // microseconds since the start, e.g. start 2,000,000 us and now 2,500,000,000 ns give 500,000.
  const std::uint64_t pts = static_cast<std::uint64_t>(now - static_cast<std::int64_t>(start * 1000)) / 1000;
  media::VideoFrame frame{media::VideoFrameMetaData{pts, entry.payload->meta.format}, std::move(entry)};
  return {media::read_frame, std::move(frame)};
}

// ---------------------------------------------------------------------------
// The window source

WinSource::WinSource(const Window_pms& window, unsigned option) {
  screen = find_window(window);
  stream = std::make_shared<VideoSourceStream>(
      [this]() -> utils::ImgSize {
        // The stream is built before the null check below, so this lambda must handle a missing
        // screen.
        if (!screen || !screen->is_valid()) return {0, 0};
        // A window gone and not yet reported closed has no size.
        try {
          return screen->size();
        } catch (const winrt::hresult_error&) {
        } catch (const std::exception&) {
        }
        return {0, 0};
      },
      [this] { return start_us.load(); });
  if (!screen) throw std::runtime_error("Screen Window Not Present");
  // Runs on the capture thread; the destructor drops `screen` first so this cannot reach a
  // half-destroyed source.
  screen->set_close_callback([this] { window_closed(); });
  stream->set_frame_skip(option);
}

WinSource::~WinSource() {
  // The window first: its capture's handlers call into this object.
  screen.reset();
  stream.reset();
}

void WinSource::window_closed() {
  std::lock_guard lock(state_mutex);
  // Only the first close stops and detaches; later ones change nothing.
  if (!closed.load()) {
    play_state = media::PlayState::stopped;
    stream->set_source_capture(nullptr);
  }
  closed = true;
}

bool WinSource::set_state(const media::PlayState& state) {
  std::lock_guard lock(state_mutex);
  if (closed.load()) return false;
  // Pausing a stopped source starts it too, so that playing it later delivers frames.
  if (play_state.load() == media::PlayState::stopped && state != media::PlayState::stopped) {
    std::shared_ptr<IScreenCapture> capture = screen->capture();
    const std::uint64_t started_at = media::now_us();
    if (capture) capture->start();
    start_us = started_at;
    // The frame-receive task grabs only once the started capture is set here.
    stream->set_source_capture(std::move(capture));
  }
  play_state = state;
  // With no capture set, `read` reports no frame and the task produces empty entries.
  if (state == media::PlayState::stopped) stream->set_source_capture(nullptr);
  return true;
}

std::shared_ptr<media::IMediaSource> create_window_source(const Window_pms& window, unsigned option) {
  const std::vector<Window_pms> windows = list_windows();
  const Window_pms* chosen = pick_listed_window(windows, window.title, window.id);
  // No window listed with that title.
  if (chosen == nullptr) return nullptr;
  return std::make_shared<WinSource>(*chosen, option);
}

}  // namespace corvan::screen
