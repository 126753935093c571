#include "media/task_queue.hpp"

namespace corvan::media {

void ITaskScheduler::post_task(std::function<void()>&& task) {
  pending_.add();
  scheduler_->post([this, task = std::move(task)]() mutable {
    run_guarded(task);
    task = nullptr;  // what the task holds goes before it counts as done
    pending_.done();
  });
}

bool TaskQueue::add_task(const std::function<void()>& task) {
  std::lock_guard lock(mutex_);
  if (owner_->closed()) return false;
  if (capacity_ != 0 && tasks_.size() >= capacity_) return false;
  tasks_.push(task);
  if (!busy_) schedule_task();
  return true;
}

std::size_t TaskQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

void TaskQueue::schedule_task() {
  std::lock_guard lock(mutex_);
  // A closing owner runs nothing more: waiting tasks go with the queue.
  if (tasks_.empty() || owner_->closed()) {
    busy_ = false;
    return;
  }
  busy_ = true;
  owner_->post_task([this, task = tasks_.pop()] {
    run_guarded(task);
    schedule_task();
  });
}

bool TaskQueue2::add_task(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (capacity_ != 0 && tasks_.size() >= capacity_) return false;
  pending_.add();
  tasks_.push(std::move(task));
  if (!busy_) schedule_task();
  return true;
}

void TaskQueue2::schedule_task() {
  std::lock_guard lock(mutex_);
  if (tasks_.empty()) return;
  busy_ = true;
  handed_over_ = tasks_.pop();
  // The handler carries only the queue, so handing a task over does not allocate.
  scheduler_->post([this] { run_handed_over(); });
}

void TaskQueue2::run_handed_over() {
  std::function<void()> task;
  {
    std::lock_guard lock(mutex_);
    task = std::move(handed_over_);
  }
  run_guarded(task);
  task = nullptr;
  {
    // The next task is handed over before this one counts out, so a waiter
    // that sees zero may destroy the queue at once.
    std::lock_guard lock(mutex_);
    if (tasks_.empty())
      busy_ = false;
    else
      schedule_task();
  }
  pending_.done();
}

}  // namespace corvan::media
