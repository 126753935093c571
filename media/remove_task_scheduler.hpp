#pragma once
// Drives one audio node from the media manager's periodic update and lets
// go of it once the node's owners have.

#include <memory>

#include "media/task_queue.hpp"

namespace corvan::media {

template <class T, class Process, class Skip>
class IRemoveTaskScheduler : public ITaskScheduler {
 public:
  static constexpr std::uint32_t kCapacity = 50;

  IRemoveTaskScheduler(TaskScheduler* scheduler, const std::shared_ptr<T>& node)
      : ITaskScheduler(scheduler), node_(node), queue_(this, kCapacity) {
    closed_ = 0;
  }

  // Waits for the node's posted tasks; waiting ones are dropped unrun.
  ~IRemoveTaskScheduler() override {
    closed_ = 1;
    pending_.wait_zero();
  }

  void schedule_tasks() override {
    std::shared_ptr<T> node = node_.lock();
    if (!node) {
      finished_ = true;
      return;
    }
    if (Skip{}(*node)) return;
    if (queue_.waiting() >= 2) return;
    // The task holds the node, so the node outlives any task in flight.
    queue_.add_task([node] { Process{}(*node); });
  }

  bool finished() const { return finished_; }

 private:
  std::weak_ptr<T> node_;
  TaskQueue queue_;
  bool finished_ = false;
};

}  // namespace corvan::media
