#pragma once
// The producer side of a one-shot UI result: stores the result into the
// cell that the consuming widget polls, then calls its callback when it has
// one.

#include <functional>
#include <memory>
#include <utility>

#include "ui/popups/ui_event_future.hpp"

namespace corvan::k5 {

template <class T>
class UIEvent {
 public:
  // With a cell of its own.
  UIEvent() : cell_(std::make_shared<UIEventFuture<T>>()) {}
  // Filling the consumer's cell.
  explicit UIEvent(std::shared_ptr<UIEventFuture<T>> cell) : cell_(std::move(cell)) {}

  // The consumer side.
  const std::shared_ptr<UIEventFuture<T>>& future() const { return cell_; }
  // Set before the result can arrive.
  void set_callback(std::function<void()> callback) { callback_ = std::move(callback); }

  void set(T value) {
    cell_->set(std::move(value));
    if (callback_) callback_();
  }

 private:
  std::shared_ptr<UIEventFuture<T>> cell_;
  std::function<void()> callback_;
};

}  // namespace corvan::k5
