#include "backend/graph/worker_executor.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <future>

#include "backend/graph/failure_log.hpp"

namespace corvan::backend {

std::unique_ptr<WorkerExecutor> WorkerExecutor::create() {
  return std::unique_ptr<WorkerExecutor>(new WorkerExecutor());
}

WorkerExecutor::WorkerExecutor() : pool_(std::make_unique<boost::asio::thread_pool>(1)) {}

WorkerExecutor::~WorkerExecutor() {
  running_ = false;
  // One thread, FIFO order: once this job has run, everything queued before
  // teardown has run too.
  auto drained = std::make_shared<std::promise<void>>();
  auto done = drained->get_future();
  post([drained] { drained->set_value(); });
  done.wait();
  pool_->stop();
  pool_->join();
  pool_.reset();
}

void WorkerExecutor::post(std::function<void()>&& job) {
  waiting_.fetch_add(1, std::memory_order_relaxed);
  // asio's post on a thread pool executor queues without running inline,
  // even when called from the worker thread itself.
  boost::asio::post(*pool_, [this, job = std::move(job)]() noexcept {
    try {
      job();
    } catch (...) {
      log_current_exception("Worker Job Failed");
    }
    waiting_.fetch_sub(1, std::memory_order_release);
  });
}

void WorkerExecutor::wait_for_posted() {
  if (waiting() == 0 || pool_->get_executor().running_in_this_thread()) return;
  // Shared with the job, which may still be inside set_value when the wait ends.
  auto reached = std::make_shared<std::promise<void>>();
  auto done = reached->get_future();
  post([reached] { reached->set_value(); });
  done.wait();
}

}  // namespace corvan::backend
