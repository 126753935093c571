/*
 * Counts free recording slots in an atomic changed only under a mutex, with a condition variable
 * to wake waiters. take() blocks in acquire() and wraps the slot in a move-only Unit, which
 * returns it exactly once.
 */
#include "backend/device/deferred_budget.hpp"

#include <utility>

namespace corvan::backend {

// Empties the source, so only one Unit can give the slot back.
DeferredBudget::Unit::Unit(Unit&& other) noexcept : budget(std::exchange(other.budget, nullptr)) {}

DeferredBudget::Unit& DeferredBudget::Unit::operator=(Unit&& other) noexcept {
  if (this != &other) {
    // Returns the slot this Unit already holds before adopting the other's; otherwise that slot
    // would never come back.
    release();
    budget = std::exchange(other.budget, nullptr);
  }
  return *this;
}

void DeferredBudget::Unit::release() {
  if (DeferredBudget* owner = std::exchange(budget, nullptr)) owner->release();
}

DeferredBudget::DeferredBudget(std::uint64_t max_count) : max_count_(max_count), available_(max_count) {}

// For example 8 threads give 4 and 12 give 6. An unknown count of 0 falls in the first case and
// gives 1.
std::uint64_t DeferredBudget::budget_for(unsigned hardware_threads) {
  if (hardware_threads <= 2) return 1;
  if (hardware_threads <= 4) return 2;
  if (hardware_threads <= 8) return 4;
  return 6;
}

void DeferredBudget::acquire() {
  std::unique_lock lock(mutex_);
  cond_.wait(lock, [this] { return available_.load() != 0; });
  available_.fetch_sub(1);
}

void DeferredBudget::release() {
  std::lock_guard lock(mutex_);
  // The cap at max_count_ makes an extra release a no-op, so the count never rises above the
  // limit.
  if (available_.load() != max_count_) {
    available_.fetch_add(1);
    cond_.notify_one();
  }
}

DeferredBudget::Unit DeferredBudget::take() {
  acquire();
  return Unit(this);
}

}  // namespace corvan::backend
