#pragma once
// One GL context and one thread per device. Every GL call of a device runs on
// its thread, in the order it was queued; callers that need an answer wait for
// their turn. The thread runs only layer code and takes only the queue's lock.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "d3d/command_stream.hpp"

namespace platform::d3d {

class GlExec;

// The process's EGL display: X11 when $DISPLAY names a reachable server, else surfaceless.
struct EglPlatform {
  void* display = nullptr;  // EGLDisplay
  bool x11 = false;
  void* x_display = nullptr;  // Display* of the X11 platform
  bool ok = false;
};
const EglPlatform& egl_platform();

// How long a waiter polls before it blocks, learned from how long its recent
// waits really took (until the awaited thing happened, not until the waiter
// woke up). A thread that blocks pays for its sleep and wake-up: a few
// microseconds of CPU on each side and, in a virtual machine, tens of
// microseconds of latency. A wait shorter than that is cheaper polled; a
// longer one blocks at once, so that a waiting thread does not burn a core.
// The budget grows to twice a short wait's length, up to the cap, and halves
// with every wait that outlasts the cap.
class SpinBudget {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SpinBudget(std::chrono::nanoseconds cap) : cap_(cap.count()) {}
  std::chrono::nanoseconds get() const { return std::chrono::nanoseconds(budget_.load(std::memory_order_relaxed)); }
  void learn(std::chrono::nanoseconds waited) {
    const std::int64_t w = waited.count();
    std::int64_t b = budget_.load(std::memory_order_relaxed);
    if (w <= cap_)
      b = std::min<std::int64_t>(cap_, std::max<std::int64_t>(b, 2 * w));
    else
      b /= 2;
    budget_.store(b < kMin ? 0 : b, std::memory_order_relaxed);
  }

 private:
  static constexpr std::int64_t kMin = 1'000;
  const std::int64_t cap_;
  std::atomic<std::int64_t> budget_{0};
};

class GlThread {
 public:
  // Starts the thread and creates its GL 4.5 core context; null when that is impossible.
  static std::unique_ptr<GlThread> start();
  // Runs what is queued, then stops the thread. Called on the GL thread itself
  // (the last reference of a device dropped by a command), the thread finishes
  // on its own and frees the object.
  static void shut_down(std::unique_ptr<GlThread> thread);
  ~GlThread();
  GlThread(const GlThread&) = delete;
  GlThread& operator=(const GlThread&) = delete;

  // Queues `f(GlExec&)`.
  template <class F>
  void record(F&& f) {
    std::unique_lock lock(mutex_);
    pending_.record(std::forward<F>(f));
    hand_over(lock);
  }
  // Queues `f(GlExec&, const std::byte*)` over `bytes` bytes that `fill(std::byte*)` writes now.
  template <class Fill, class F>
  void record_filled(std::size_t bytes, Fill&& fill, F&& f) {
    std::unique_lock lock(mutex_);
    fill(pending_.record_space(bytes, std::forward<F>(f)));
    hand_over(lock);
  }

  // True when nothing waits in the queue: a caller may wait for the GL thread's
  // current batch instead of copying its data.
  bool nothing_queued() const { return !has_work_.load(std::memory_order_acquire); }

  // Runs `f(GlExec&)` on the GL thread after everything queued before it, and waits.
  template <class F>
  void call(F&& f) {
    if (on_gl_thread()) {
      f(*exec_);
      return;
    }
    Result result;
    auto* fn = &f;
    record([fn, &result](GlExec& gl) {
      (*fn)(gl);
      result.signal();
    });
    wait_for(result);
  }

  // Waits until everything queued so far has run.
  void finish() {
    call([](GlExec&) {});
  }

  // Waits until everything queued so far has run and has been destroyed, so
  // that what those commands held (command lists, their objects) is released.
  void drain() {
    if (on_gl_thread()) return;
    Result result;
    struct Signal {
      Result* result;
      explicit Signal(Result* r) : result(r) {}
      Signal(Signal&& other) noexcept : result(std::exchange(other.result, nullptr)) {}
      ~Signal() {
        if (result) result->signal();
      }
    };
    record([signal = Signal(&result)](GlExec&) {});
    wait_for(result);
  }

  bool on_gl_thread() const { return std::this_thread::get_id() == thread_id_; }
  // Bytes of the queue's blocks, used or kept for reuse. On the GL thread,
  // which alone touches the batch it runs.
  std::size_t queue_bytes() {
    std::lock_guard lock(mutex_);
    return pending_.capacity() + executing_.capacity();
  }
  const std::string& renderer() const { return renderer_; }
  void* egl_context() const { return context_; }

 private:
  // What a caller waits for, and when it became ready.
  struct Result {
    std::atomic<bool> done{false};
    SpinBudget::Clock::time_point at;
    void signal() {
      at = SpinBudget::Clock::now();
      done.store(true, std::memory_order_release);
      done.notify_all();
    }
  };

  GlThread() = default;
  // Called with the queue locked after something was added: marks the queue
  // busy (noting when it stopped being idle) and wakes the GL thread if it sleeps.
  void hand_over(std::unique_lock<std::mutex>& lock) {
    if (!has_work_.load(std::memory_order_relaxed)) {
      handed_over_ = SpinBudget::Clock::now();
      has_work_.store(true, std::memory_order_release);
    }
    const bool sleeping = sleeping_;
    lock.unlock();
    if (sleeping) wakeup_.notify_one();
  }
  void wait_for(Result& result);
  // Polls `flag` until it is true or `budget` has passed since `start`; true when it turned.
  static bool spin_until(const std::atomic<bool>& flag, SpinBudget::Clock::time_point start,
                         std::chrono::nanoseconds budget);
  void main(std::atomic<int>* started);
  void loop();

  std::mutex mutex_;
  std::condition_variable wakeup_;
  bool sleeping_ = false;
  std::atomic<bool> has_work_{false};
  SpinBudget::Clock::time_point handed_over_;  // when has_work_ last turned true; under mutex_
  bool stop_ = false;
  bool detached_ = false;
  CommandStream pending_;
  CommandStream executing_;
  // The GL thread between batches polls only while batches have lately come
  // in quick succession (a context recording a frame), and never for long.
  SpinBudget idle_spin_{std::chrono::microseconds(50)};
  // A caller waiting for its result (Map, a query, an upload from its memory)
  // polls while results have lately come quickly, for the length of a
  // full-HD transfer at most: a read-back then costs no wake-up.
  SpinBudget result_spin_{std::chrono::microseconds(500)};
  std::thread thread_;
  std::thread::id thread_id_;
  void* context_ = nullptr;  // EGLContext
  std::unique_ptr<GlExec> exec_;
  std::string renderer_;
};

}  // namespace platform::d3d
