#include "d3d/gl_thread.hpp"

#include <X11/Xlib.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "d3d/gl_exec.hpp"

namespace platform::d3d {
namespace {

// EGL's own connection draws into windows that may go away at any time (a
// window of another thread, a window being destroyed): an error there is no
// reason to end the program. Errors of other connections go to the handler
// installed before.
std::atomic<Display*> egl_x_display{nullptr};
XErrorHandler previous_error_handler = nullptr;

int ignore_egl_x_error(Display* display, XErrorEvent* event) {
  if (display == egl_x_display.load()) return 0;
  return previous_error_handler ? previous_error_handler(display, event) : 0;
}

EglPlatform open_platform() {
  EglPlatform platform;
  const char* display_name = std::getenv("DISPLAY");
  if (display_name != nullptr && *display_name != '\0') {
    if (Display* x = XOpenDisplay(nullptr)) {
      egl_x_display.store(x);
      previous_error_handler = XSetErrorHandler(ignore_egl_x_error);
      EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, x, nullptr);
      if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) {
        platform.display = display;
        platform.x11 = true;
        platform.x_display = x;
        platform.ok = true;
        return platform;
      }
      XCloseDisplay(x);
    }
  }
  EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) {
    platform.display = display;
    platform.ok = true;
  }
  return platform;
}

EGLContext create_context(EGLDisplay display) {
  if (!eglBindAPI(EGL_OPENGL_API)) return EGL_NO_CONTEXT;
  const EGLint attributes[] = {
      EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  return eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
}

// GL threads that end on their own after their device was released from the
// GL thread itself. The process must not exit while one of them is still
// tearing down its context: the GL dispatch library's own exit-time clean-up
// would race with it and abort.
class DetachedThreads {
 public:
  void started() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  void finished() {
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    done_.notify_all();
  }
  ~DetachedThreads() {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, std::chrono::seconds(2), [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int running_ = 0;
};

DetachedThreads& detached_threads() {
  static DetachedThreads threads;
  return threads;
}

// A software rasteriser takes its scene memory from malloc, tens of megabytes
// in a busy frame, and frees it once the frame is drawn. By default glibc then
// gives it back to the kernel (a GL thread's heap is deleted outright), and
// the next frame page-faults all of it in again: in a virtual machine that
// costs several times the drawing itself (a 2,000-draw frame: 25-90 ms of CPU
// instead of 12). Each heap keeps up to 64 MB free at its top instead.
void keep_freed_memory() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_TOP_PAD, 64 << 20);
    // Setting the pad fixes the threshold above which blocks are mapped
    // one by one at its default (128 KB): driver buffers of a full-HD
    // transfer would then be mapped, faulted in and unmapped every time.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
  });
#endif
}

}  // namespace

const EglPlatform& egl_platform() {
  static const EglPlatform platform = open_platform();
  return platform;
}

std::unique_ptr<GlThread> GlThread::start() {
  const EglPlatform& platform = egl_platform();
  if (!platform.ok) return nullptr;
  keep_freed_memory();
  std::unique_ptr<GlThread> thread(new GlThread);
  std::atomic<int> started{0};
  thread->thread_ = std::thread([self = thread.get(), &started] { self->main(&started); });
  started.wait(0);
  if (started.load() < 0) {
    thread->thread_.join();
    return nullptr;
  }
  return thread;
}

void GlThread::shut_down(std::unique_ptr<GlThread> thread) {
  if (!thread) return;
  if (thread->on_gl_thread()) {
    GlThread* self = thread.release();
    detached_threads().started();
    std::lock_guard lock(self->mutex_);
    self->stop_ = true;
    self->has_work_.store(true, std::memory_order_release);
    self->detached_ = true;
    self->thread_.detach();
    return;
  }
  thread.reset();
}

GlThread::~GlThread() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    // Ends an idle poll at once rather than when it times out.
    has_work_.store(true, std::memory_order_release);
  }
  wakeup_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void GlThread::main(std::atomic<int>* started) {
  thread_id_ = std::this_thread::get_id();
  const auto display = static_cast<EGLDisplay>(egl_platform().display);
  EGLContext context = create_context(display);
  if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    started->store(-1);
    started->notify_all();
    return;
  }
  context_ = context;
  if (const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) renderer_ = renderer;
  exec_ = std::make_unique<GlExec>();
  started->store(1);
  started->notify_all();

  loop();

  exec_.reset();
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, context);
  eglReleaseThread();
  if (detached_) {
    delete this;
    detached_threads().finished();
  }
}

bool GlThread::spin_until(const std::atomic<bool>& flag, SpinBudget::Clock::time_point start,
                          std::chrono::nanoseconds budget) {
  if (budget.count() <= 0) return flag.load(std::memory_order_acquire);
  // Past a first stretch of pure spinning the poll yields the core, so that
  // on a busy machine it does not keep runnable threads (the very thread it
  // waits for, the driver's) off it.
  constexpr std::chrono::microseconds kPureSpin{10};
  const auto yield_from = start + std::min<std::chrono::nanoseconds>(budget, kPureSpin);
  const auto deadline = start + budget;
  for (int polls = 1;; ++polls) {
    if (flag.load(std::memory_order_acquire)) return true;
    if (polls % 32 == 0) {
      const auto now = SpinBudget::Clock::now();
      if (now > deadline) return false;
      if (now > yield_from) std::this_thread::yield();
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

void GlThread::wait_for(Result& result) {
  const auto start = SpinBudget::Clock::now();
  if (!spin_until(result.done, start, result_spin_.get())) result.done.wait(false, std::memory_order_acquire);
  result_spin_.learn(result.at - start);
}

void GlThread::loop() {
  for (;;) {
    const auto idle_since = SpinBudget::Clock::now();
    spin_until(has_work_, idle_since, idle_spin_.get());
    SpinBudget::Clock::time_point handed_over;
    {
      std::unique_lock lock(mutex_);
      if (pending_.empty()) {
        if (stop_) return;
        sleeping_ = true;
        // Texture storage kept for reuse is let go once nobody took it for a
        // while, also when nothing else happens: the sleep then has a time-out.
        bool spares = exec_->drop_idle_spares();
        while (pending_.empty() && !stop_) {
          if (!spares) {
            wakeup_.wait(lock);
          } else if (wakeup_.wait_for(lock, std::chrono::seconds(1)) == std::cv_status::timeout) {
            lock.unlock();
            spares = exec_->drop_idle_spares();
            lock.lock();
          }
        }
        sleeping_ = false;
        if (pending_.empty()) return;
      }
      executing_.swap(pending_);
      handed_over = handed_over_;
      // Once stopping, the next round finds that out without polling first.
      has_work_.store(stop_, std::memory_order_release);
    }
    // Work handed over while the last batch ran waited no time at all.
    idle_spin_.learn(std::max(handed_over - idle_since, SpinBudget::Clock::duration::zero()));
    try {
      executing_.run(*exec_);
    } catch (...) {
      // Layer commands do not throw; a failure here must not end the device's thread.
    }
    executing_.clear();
  }
}

}  // namespace platform::d3d
