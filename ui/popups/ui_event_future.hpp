#pragma once
// A one-shot result cell shared between the producer of a result (a pop-up, a
// task, possibly on another thread) and the widget that polls it every frame.

#include <mutex>
#include <stdexcept>
#include <utility>

namespace corvan::k5 {

// Producer and consumer may run on different threads: every access takes the
// cell's lock, so the value is complete before has_value() reports it.
template <class T>
class UIEventFuture {
 public:
  // The producer stores the result once.
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
    has_value_ = true;
  }
  // The result has been stored.
  bool has_value() const {
    std::lock_guard lock(mutex_);
    return has_value_;
  }
  // The result has not been taken yet.
  bool ready() const {
    std::lock_guard lock(mutex_);
    return ready_;
  }
  // Takes the value once; throws std::invalid_argument "Get Called Before"
  // on an empty or already taken cell, leaving it unchanged.
  T get() {
    std::lock_guard lock(mutex_);
    if (!has_value_ || !ready_) throw std::invalid_argument("Get Called Before");
    ready_ = false;
    return std::move(value_);
  }

 private:
  mutable std::mutex mutex_;
  bool has_value_ = false;
  bool ready_ = true;
  T value_{};
};

}  // namespace corvan::k5
