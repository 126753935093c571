#pragma once
// The device's single worker thread: every submitted command list runs here,
// one after the other, in submission order.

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
  bool is_running() const { return running_; }

 private:
  WorkerExecutor();

  bool running_ = true;
  std::unique_ptr<boost::asio::thread_pool> pool_;
};

}  // namespace corvan::backend
