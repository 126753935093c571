/*
 * Presents rendered frames in a window of their own. While running, write puts each image into the
 * locked ring. record starts one asynchronous present task per generation, and stop clears running
 * and wakes that task. Each task opens the window, then on every pass takes at most one image,
 * draws it, handles events and sleeps out the rest of the pass. It ends when the window closes,
 * running is cleared or a newer record starts.
 */
#include "media_assets/ext_window_sink.hpp"

#include <chrono>

#include "foundation/image_files.hpp"
#include "foundation/log.hpp"
#include "media/media_clock.hpp"
#include "media/screen/screen.hpp"
#include "media/screen/window_device.hpp"

namespace corvan::k5 {

ExtWindowSink::ExtWindowSink(std::string name_, const utils::ImgSize& size_) : name(std::move(name_)), size(size_) {}

ExtWindowSink::~ExtWindowSink() {
  stop();
  // stop only signals, and waiting on the future keeps the task from touching members once they
  // are destroyed.
  if (task.valid()) task.wait();
}

void ExtWindowSink::write(media::VideoFrame&& frame) {
  if (!running.load() || !frame.resource.payload) return;
  if (clone_frames.load()) {
    // When the clone has no payload, the frame's own image is copied instead, and the flipped
    // pixels then overwrite that copy.
    media::ResourcePtr<utils::Image<>> copy = frame.resource.clone();
    utils::Image<> flipped = copy.payload ? std::move(*copy.payload) : *frame.resource.payload;
    utils::copy_flipped(*frame.resource.payload, flipped);
    auto locked = ring.acquire();
    locked->push_back(std::move(flipped));
  } else {
    auto locked = ring.acquire();
    locked->push_back(std::move(*frame.resource.payload));
  }
}

void ExtWindowSink::record() {
  if (running.load()) return;
  // A task of an earlier start may still be in its last pass: it ends as
  // soon as it sees it is no longer the current one.
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(pause_mutex_);
    // The generation is raised under the pause mutex, so an old task waiting on pause_ re-checks
    // current() and finds it has been replaced.
    generation = ++generation_;
  }
  pause_.notify_all();
  if (task.valid()) task.wait();
  running = true;
  task = std::async(std::launch::async, [this, generation] { present(generation); });
}

void ExtWindowSink::stop() {
  {
    std::lock_guard lock(pause_mutex_);
    // running is cleared under the pause mutex, so the task cannot test its wait condition between
    // the clear and the notify and then sleep the whole pass.
    running = false;
  }
  pause_.notify_all();
}

void ExtWindowSink::present(std::uint64_t generation) {
  auto current = [&] { return running.load() && generation_.load() == generation; };
  try {
    std::unique_ptr<screen::IWindow> window = screen::create_window_device(name, size);
    std::shared_ptr<screen::IScreenWriter> writer = window->writer();
    std::int64_t start = media::now_ns();
    while (!window->is_closed()) {
      if (!current()) break;
      utils::Image<> image;
      bool have_image = false;
      {
        auto locked = ring.acquire();
        if (!locked->empty()) {
          image = std::move(locked->front());
          locked->pop_front();
          have_image = true;
        }
      }
      // Drawn without the ring: the render loop may push meanwhile.
      if (have_image) writer->write(image);
      window->process_events();
      // For example, a pass that took 10 ms leaves a 23 ms wait, while a pass longer than 33 ms
      // starts the next one at once.
      const std::int64_t left = start + kPassNs - media::now_ns();
      if (left > 0) {
        std::unique_lock lock(pause_mutex_);
        pause_.wait_for(lock, std::chrono::nanoseconds(left), [&] { return !current(); });
      }
      start = media::now_ns();
    }
    writer.reset();
    window.reset();
  } catch (const std::exception& error) {
    log_error("Presentation Window Failed {}", std::string(error.what()));
    // Only the current task clears running, so an older task that fails cannot stop a newer start.
    if (generation_.load() == generation) running = false;
  }
}

}  // namespace corvan::k5
