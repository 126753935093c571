#pragma once
// The execution engine of the media engine: a pool of workers, immediate
// hand-over of work to it, and timed tasks that repeat with their own period.

#include <cstdint>
#include <functional>
#include <memory>

namespace corvan::media {

// Runs one piece of media work; an exception it throws is logged and ends
// only that piece, never the worker.
void run_guarded(const std::function<void()>& work) noexcept;

class TaskScheduler {
 public:
  struct TaskWrap {
    std::function<void()> task;
    std::int64_t due_ns = 0;
    std::int64_t period_ns = 0;  // from the end of one run to the next due time
  };

  explicit TaskScheduler(unsigned thread_count);
  virtual ~TaskScheduler();
  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;

  // Runs the function once on a free worker, never on the calling thread.
  void post(std::function<void()> work);
  // Repeats the function until the scheduler ends; a run never overlaps itself.
  void schedule_periodic(std::function<void()> work, std::int64_t period_ns);
  unsigned thread_count() const;

 protected:
  // No timed run starts after this; returns once the runs in progress ended.
  // Must not be called from a timed task.
  void stop_timed_tasks();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvan::media
