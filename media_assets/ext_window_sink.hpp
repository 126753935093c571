#pragma once
// The presentation window's video sink: it keeps the newest rendered images
// in a ring of 3 and runs a presenting task that opens the output window and
// shows one image from the ring every 33 ms.

#include <atomic>
#include <boost/circular_buffer.hpp>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>

#include "media/interfaces.hpp"
#include "media/lock_buffer.hpp"

namespace corvan::k5 {

class ExtWindowSink : public media::IVideoSink {
 public:
  using ImageRing = media::LockBuffer<boost::circular_buffer<utils::Image<>>>;
  static constexpr std::size_t kRingImages = 3;
  static constexpr std::int64_t kPassNs = 33'000'000;

  ExtWindowSink(std::string name, const utils::ImgSize& size);
  // Ends the presenting task, which closes the window, and waits for it.
  ~ExtWindowSink() override;

  bool is_playing() override { return running.load(); }
  bool is_paused() override { return false; }
  bool is_stopped() override { return !running.load(); }
  void set_clone_frames(bool clone) override { clone_frames = clone; }
  // Keeps the frame's image while running (upside down, as a copy, with
  // clone_frames); a full ring drops its oldest image.
  void write(media::VideoFrame&& frame) override;

  // Opens the window and starts presenting. A task still ending after a
  // stop is waited for first, so one window at a time is open.
  void record();
  // The task sees it at its next pass and ends, closing the window.
  void stop();

  const std::string name;
  const utils::ImgSize size;
  std::atomic<bool> running{false};
  std::atomic<bool> clone_frames{true};
  ImageRing ring{kRingImages};

 private:
  void present(std::uint64_t generation);

  std::future<void> task;
  std::atomic<std::uint64_t> generation_{0};  // a task ends once it is not the current one
  std::mutex pause_mutex_;
  std::condition_variable pause_;  // cuts a pass short when the task must end
};

}  // namespace corvan::k5
