#pragma once
// One GL context and one thread per device. Every GL call of a device runs on
// its thread, in the order it was queued; callers that need an answer wait for
// their turn. The thread runs only layer code and takes only the queue's lock.

#include <atomic>
#include <chrono>
#include <condition_variable>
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
    wake(lock);
  }
  // Queues `f(GlExec&, const std::byte*)` with a copy of the bytes.
  template <class F>
  void record_data(const void* data, std::size_t bytes, F&& f) {
    std::unique_lock lock(mutex_);
    pending_.record_data(data, bytes, std::forward<F>(f));
    wake(lock);
  }
  // Queues `f(GlExec&, const std::byte*)` over `bytes` bytes that `fill(std::byte*)` writes now.
  template <class Fill, class F>
  void record_filled(std::size_t bytes, Fill&& fill, F&& f) {
    std::unique_lock lock(mutex_);
    fill(pending_.record_space(bytes, std::forward<F>(f)));
    wake(lock);
  }

  // Direct access to the queue for a series of records: acquire() locks it, release() unlocks it.
  CommandStream& acquire() {
    mutex_.lock();
    return pending_;
  }
  void release() {
    has_work_.store(true, std::memory_order_release);
    const bool sleeping = sleeping_;
    mutex_.unlock();
    if (sleeping) wakeup_.notify_one();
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
    std::atomic<bool> done{false};
    auto* fn = &f;
    record([fn, &done](GlExec& gl) {
      (*fn)(gl);
      done.store(true, std::memory_order_release);
      done.notify_all();
    });
    spin_until(done, true, kResultPoll);
    done.wait(false, std::memory_order_acquire);
  }

  // Waits until everything queued so far has run.
  void finish() {
    call([](GlExec&) {});
  }

  // Waits until everything queued so far has run and has been destroyed, so
  // that what those commands held (command lists, their objects) is released.
  void drain() {
    if (on_gl_thread()) return;
    std::atomic<bool> done{false};
    struct Signal {
      std::atomic<bool>* done;
      explicit Signal(std::atomic<bool>* d) : done(d) {}
      Signal(Signal&& other) noexcept : done(std::exchange(other.done, nullptr)) {}
      ~Signal() {
        if (!done) return;
        done->store(true, std::memory_order_release);
        done->notify_all();
      }
    };
    record([signal = Signal(&done)](GlExec&) {});
    spin_until(done, true, kResultPoll);
    done.wait(false, std::memory_order_acquire);
  }

  bool on_gl_thread() const { return std::this_thread::get_id() == thread_id_; }
  const std::string& renderer() const { return renderer_; }
  void* egl_context() const { return context_; }

 private:
  GlThread() = default;
  void wake(std::unique_lock<std::mutex>& lock) {
    has_work_.store(true, std::memory_order_release);
    const bool sleeping = sleeping_;
    lock.unlock();
    if (sleeping) wakeup_.notify_one();
  }
  // Polls for up to `budget` before the caller blocks. A thread that blocks pays a
  // wake-up when the flag flips, and once its core has gone idle that costs tens
  // of microseconds (more in a virtual machine): more than a full-HD copy's
  // share of the work. Past a first stretch of pure spinning the poll yields
  // the core, so that runnable threads are not kept waiting by it.
  static void spin_until(const std::atomic<bool>& flag, bool value, std::chrono::microseconds budget);
  // The GL thread between batches: a context that records keeps it awake.
  static constexpr std::chrono::microseconds kIdlePoll{1000};
  // A caller waiting for its result (Map, a query, an upload from its memory).
  static constexpr std::chrono::microseconds kResultPoll{2000};
  void main(std::atomic<int>* started);
  void loop();

  std::mutex mutex_;
  std::condition_variable wakeup_;
  bool sleeping_ = false;
  std::atomic<bool> has_work_{false};
  bool stop_ = false;
  bool detached_ = false;
  CommandStream pending_;
  CommandStream executing_;
  std::thread thread_;
  std::thread::id thread_id_;
  void* context_ = nullptr;  // EGLContext
  std::unique_ptr<GlExec> exec_;
  std::string renderer_;
};

}  // namespace platform::d3d
