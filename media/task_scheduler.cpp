#include "media/task_scheduler.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/exception_text.hpp"
#include "foundation/run_guarded.hpp"
#include "media/block_cache.hpp"
#include "media/media_clock.hpp"
#include "media/media_logger.hpp"

namespace corvan::media {

void run_guarded(const std::function<void()>& work) noexcept {
  utils::run_guarded(work, [](const std::exception_ptr& failure) {
    logger()->error("Media Task Failed {}", utils::exception_text(failure));
  });
}

namespace {
using WrapPtr = std::shared_ptr<TaskScheduler::TaskWrap>;
// Heap order: the entry with the earliest due time on top.
struct LaterDue {
  bool operator()(const WrapPtr& a, const WrapPtr& b) const { return a->due_ns > b->due_ns; }
};
// Work handed to the pool; its operation's memory comes from the block cache,
// so posting does not allocate once the engine runs steadily, whichever
// thread posts and whichever runs it.
template <class Work>
struct CachedHandler {
  Work work;
  using allocator_type = detail::CachedAllocator<void>;
  allocator_type get_allocator() const noexcept { return {}; }
  void operator()() { work(); }
};
template <class Work>
CachedHandler<Work> cached(Work work) {
  return CachedHandler<Work>{std::move(work)};
}

// Re-checks the heap at least this often, so a replaced time base cannot park the timer.
constexpr std::int64_t kLongestWaitNs = 1'000'000'000;
}  // namespace

// Timed tasks wait on one timer armed for the earliest due time, so an idle
// engine sleeps; the timer's handler runs on the pool and hands every due
// entry over in heap order.
struct TaskScheduler::Impl {
  explicit Impl(unsigned threads) : pool(threads), timer(pool), thread_count(threads) {}

  boost::asio::thread_pool pool;
  boost::asio::steady_timer timer;
  std::atomic<bool> stopped{false};
  std::vector<WrapPtr> heap;
  std::mutex heap_mutex;
  std::optional<std::int64_t> armed_due;
  bool timed_stopped = false;
  int timed_running = 0;
  std::condition_variable timed_idle;
  unsigned thread_count;

  void push_locked(WrapPtr wrap) {
    heap.push_back(std::move(wrap));
    std::push_heap(heap.begin(), heap.end(), LaterDue{});
    arm_locked();
  }

  void arm_locked() {
    if (heap.empty() || timed_stopped) return;
    const std::int64_t due = heap.front()->due_ns;
    if (armed_due && *armed_due <= due) return;
    armed_due = due;
    const std::int64_t wait = std::clamp<std::int64_t>(due - now_ns(), 0, kLongestWaitNs);
    timer.expires_after(std::chrono::nanoseconds(wait));
    timer.async_wait([this](const boost::system::error_code& error) {
      if (error != boost::asio::error::operation_aborted) dispatch_due();
    });
  }

  void dispatch_due() {
    std::lock_guard lock(heap_mutex);
    armed_due.reset();
    if (timed_stopped) return;
    while (!heap.empty() && heap.front()->due_ns <= now_ns()) {
      std::pop_heap(heap.begin(), heap.end(), LaterDue{});
      WrapPtr due = std::move(heap.back());
      heap.pop_back();
      boost::asio::post(pool, cached([this, due = std::move(due)] { run_task(due); }));
    }
    arm_locked();
  }

  void run_task(const WrapPtr& wrap) {
    {
      std::lock_guard lock(heap_mutex);
      if (timed_stopped) {
        heap.push_back(wrap);  // released unrun with the scheduler
        return;
      }
      ++timed_running;
    }
    run_guarded(wrap->task);
    std::lock_guard lock(heap_mutex);
    --timed_running;
    wrap->due_ns = now_ns() + wrap->period_ns;
    push_locked(wrap);
    if (timed_running == 0) timed_idle.notify_all();
  }
};

TaskScheduler::TaskScheduler(unsigned thread_count) : impl_(std::make_unique<Impl>(thread_count)) {}

TaskScheduler::~TaskScheduler() {
  {
    std::lock_guard lock(impl_->heap_mutex);
    impl_->stopped = true;
    impl_->timed_stopped = true;
    impl_->timer.cancel();
  }
  // Runs every handler posted before or during the wait, then the workers return.
  impl_->pool.join();
}

void TaskScheduler::post(std::function<void()> work) {
  boost::asio::post(impl_->pool, cached([work = std::move(work)] { run_guarded(work); }));
}

void TaskScheduler::schedule_periodic(std::function<void()> work, std::int64_t period_ns) {
  auto wrap = std::make_shared<TaskWrap>(TaskWrap{std::move(work), now_ns() + period_ns, period_ns});
  std::lock_guard lock(impl_->heap_mutex);
  impl_->push_locked(std::move(wrap));
}

unsigned TaskScheduler::thread_count() const { return impl_->thread_count; }

void TaskScheduler::stop_timed_tasks() {
  std::unique_lock lock(impl_->heap_mutex);
  impl_->timed_stopped = true;
  impl_->timer.cancel();
  impl_->armed_due.reset();
  impl_->timed_idle.wait(lock, [&] { return impl_->timed_running == 0; });
}

}  // namespace corvan::media
