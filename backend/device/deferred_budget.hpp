#pragma once
// The counting semaphore that bounds how many deferred contexts record at once.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace corvan::backend {

class DeferredBudget {
 public:
  // One unit held for one recording. Dropping it gives the unit back, so a
  // recording that fails or is abandoned cannot keep it for good.
  class Unit {
   public:
    Unit() = default;
    Unit(Unit&& other) noexcept;
    Unit& operator=(Unit&& other) noexcept;
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;
    ~Unit() { release(); }

    // Gives the unit back now; later calls do nothing.
    void release();
    bool held() const { return budget != nullptr; }

   private:
    friend class DeferredBudget;
    explicit Unit(DeferredBudget* budget_) : budget(budget_) {}
    DeferredBudget* budget = nullptr;
  };

  explicit DeferredBudget(std::uint64_t max_count);
  DeferredBudget(const DeferredBudget&) = delete;
  DeferredBudget& operator=(const DeferredBudget&) = delete;

  // The budget for a number of hardware threads (0 when unknown): 1, 2, 4 or 6.
  static std::uint64_t budget_for(unsigned hardware_threads);

  // Takes one unit, waiting while none is available.
  void acquire();
  // Gives one unit back and wakes one waiter; nothing when all units are available.
  void release();
  // acquire() wrapped in a Unit.
  Unit take();

  std::uint64_t max_count() const { return max_count_; }
  std::uint64_t available() const { return available_.load(); }

 private:
  const std::uint64_t max_count_;
  std::atomic<std::uint64_t> available_;
  std::mutex mutex_;
  std::condition_variable cond_;
};

}  // namespace corvan::backend
