#pragma once
// The device's single worker thread: every submitted command list runs here,
// one after the other, in submission order.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace boost::asio {
class thread_pool;
}

namespace corvan::backend {

class WorkerExecutor {
 public:
  static std::unique_ptr<WorkerExecutor> create();

  WorkerExecutor(const WorkerExecutor&) = delete;
  WorkerExecutor& operator=(const WorkerExecutor&) = delete;
  // Runs every job posted before teardown began, then joins the thread.
  ~WorkerExecutor();

  // Queues the job; never runs it on the calling thread, never blocks. A job
  // that throws does not end the worker: its exception is logged and dropped,
  // so jobs that report to a waiter must catch and forward their own failures.
  void post(std::function<void()>&& job);
  // Returns once every job posted before the call has run. On the worker
  // itself it returns at once: the jobs posted before the running one have
  // run, and waiting for the others would never end.
  void wait_for_posted();
  // Jobs posted and not yet run to their end.
  std::size_t waiting() const { return waiting_.load(std::memory_order_acquire); }
  bool is_running() const { return running_; }

 private:
  WorkerExecutor();

  bool running_ = true;
  std::atomic<std::size_t> waiting_{0};
  std::unique_ptr<boost::asio::thread_pool> pool_;
};

}  // namespace corvan::backend
