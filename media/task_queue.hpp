#pragma once
// Serial task queues over the media scheduler: one task at a time, in the
// order accepted, with a bound on how much may wait and a way to wait until
// everything handed over has finished.

#include <atomic>
#include <boost/circular_buffer.hpp>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "media/task_scheduler.hpp"

namespace corvan::media {

class TaskCounter {
 public:
  void add() { count_.fetch_add(1); }
  // Wakes every waiter when the count reaches zero.
  void done() {
    std::lock_guard lock(mutex_);
    if (count_.fetch_sub(1) == 1) zero_.notify_all();
  }
  void wait_zero() {
    std::unique_lock lock(mutex_);
    zero_.wait(lock, [&] { return count_.load() == 0; });
  }
  std::uint64_t count() const { return count_.load(); }

 private:
  std::atomic<std::uint64_t> count_{0};
  std::mutex mutex_;
  std::condition_variable zero_;
};

namespace detail {
// Waiting tasks in accepted order; grows only when an unbounded queue fills,
// so steady use does not allocate.
class TaskList {
 public:
  explicit TaskList(std::uint64_t capacity) : tasks_(capacity == 0 ? 8 : capacity) {}
  std::size_t size() const { return tasks_.size(); }
  bool empty() const { return tasks_.empty(); }
  void push(std::function<void()> task) {
    if (tasks_.full()) tasks_.set_capacity(tasks_.capacity() * 2);
    tasks_.push_back(std::move(task));
  }
  std::function<void()> pop() {
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
  }

 private:
  boost::circular_buffer<std::function<void()>> tasks_;
};
}  // namespace detail

// A node that posts its own tasks and can be torn down while tasks are pending.
class ITaskScheduler {
 public:
  explicit ITaskScheduler(TaskScheduler* scheduler) : scheduler_(scheduler) {}
  virtual ~ITaskScheduler() = default;
  virtual void schedule_tasks() = 0;

  bool closed() const { return closed_.load() != 0; }
  std::uint64_t pending_count() const { return pending_.count(); }
  void post_task(std::function<void()>&& task);

 protected:
  TaskScheduler* scheduler_;
  TaskCounter pending_;
  std::atomic<std::int32_t> closed_{1};
};

class TaskQueue {
 public:
  TaskQueue(ITaskScheduler* owner, std::uint32_t capacity) : owner_(owner), tasks_(capacity), capacity_(capacity) {}

  // False when the owner is closed or the queue full; the task is then dropped.
  bool add_task(const std::function<void()>& task);
  std::size_t waiting() const;

 private:
  void schedule_task();

  ITaskScheduler* owner_;
  detail::TaskList tasks_;
  mutable std::recursive_mutex mutex_;
  std::atomic<bool> busy_{false};
  std::uint64_t capacity_;
};

class TaskQueue2 {
 public:
  TaskQueue2(TaskScheduler* scheduler, std::uint32_t capacity)
      : scheduler_(scheduler), tasks_(capacity), capacity_(capacity) {}
  TaskQueue2(const TaskQueue2&) = delete;
  TaskQueue2& operator=(const TaskQueue2&) = delete;

  // False when the queue is full; the task is then dropped.
  bool add_task(std::function<void()> task);
  // Returns once every accepted task has finished.
  void wait_idle() { pending_.wait_zero(); }
  // Tasks accepted and not yet finished (waiting and running).
  std::uint64_t pending_count() const { return pending_.count(); }

 private:
  void schedule_task();
  void run_handed_over();

  TaskScheduler* scheduler_;
  detail::TaskList tasks_;
  std::function<void()> handed_over_;  // the one task posted and not yet started
  TaskCounter pending_;
  std::recursive_mutex mutex_;
  std::atomic<bool> busy_{false};
  std::uint32_t capacity_;
};

}  // namespace corvan::media
