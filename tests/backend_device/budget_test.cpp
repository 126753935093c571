/*
 * Checks the budget that limits concurrent deferred recordings. It is a counter sized from a
 * thread count, and take() returns a movable Unit that gives its count back exactly once, on
 * release or on destruction. The tests cover the size table, releases beyond the maximum, a second
 * taker blocking on a budget of one, and units abandoned by exceptions.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "backend/device/deferred_budget.hpp"

using namespace corvan::backend;
using namespace std::chrono_literals;

namespace {

TEST(DeferredBudget, FollowsTheCoreCount) {
  struct Case {
    unsigned threads;
    std::uint64_t budget;
  };
  // Trace of the table: up to 2 threads give 1, 3 to 4 give 2, 5 to 8 give 4, and 9 or more stay
  // at 6.
  for (const Case c :
       {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{4, 2}, Case{5, 4}, Case{8, 4}, Case{9, 6}, Case{128, 6}}) {
    EXPECT_EQ(DeferredBudget::budget_for(c.threads), c.budget) << c.threads << " threads";
  }
}

TEST(DeferredBudget, ReleaseWithEveryUnitAvailableChangesNothing) {
  DeferredBudget budget(2);
  // available never climbs above max_count; a release with nothing taken is ignored.
  budget.release();
  EXPECT_EQ(budget.available(), 2u);
  budget.acquire();
  EXPECT_EQ(budget.available(), 1u);
  budget.release();
  budget.release();
  EXPECT_EQ(budget.available(), 2u);
  EXPECT_EQ(budget.max_count(), 2u);
}

TEST(DeferredBudget, ADroppedUnitComesBackExactlyOnce) {
  DeferredBudget budget(1);
  {
    DeferredBudget::Unit unit = budget.take();
    EXPECT_TRUE(unit.held());
    EXPECT_EQ(budget.available(), 0u);
    DeferredBudget::Unit moved = std::move(unit);
    // Moving transfers the hold, so the moved-from unit no longer returns anything. The second
    // release on the moved-to unit is a no-op, leaving 1.
    EXPECT_FALSE(unit.held());
    moved.release();
    EXPECT_EQ(budget.available(), 1u);
    moved.release();
  }
  EXPECT_EQ(budget.available(), 1u);
  {
    // Abandoned without an explicit release: the destructor gives it back.
    DeferredBudget::Unit abandoned = budget.take();
  }
  EXPECT_EQ(budget.available(), 1u);
}

TEST(DeferredBudget, BudgetOfOneBlocksTheSecondTakerUntilTheFirstUnitReturns) {
  DeferredBudget budget(1);
  DeferredBudget::Unit first = budget.take();
  auto second = std::async(std::launch::async, [&budget] { return budget.take(); });
  // The 50 ms timeout only shows the second take has not returned yet; the taker is still waiting.
  EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout) << "the second taker did not wait";
  // Assigning an empty Unit ends the first unit's hold, which returns its count and wakes the
  // waiter.
  first = DeferredBudget::Unit();  // drop the first unit
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready) << "the returned unit never reached the waiter";
  DeferredBudget::Unit taken = second.get();
  EXPECT_EQ(budget.available(), 0u);
  taken.release();
  EXPECT_EQ(budget.available(), 1u);
}

TEST(DeferredBudget, FailingRecordingsNeverLeakTheirUnit) {
  DeferredBudget budget(1);
  for (int i = 0; i < 100; ++i) {
    try {
      DeferredBudget::Unit unit = budget.take();
      throw std::runtime_error("recording failed");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_EQ(budget.available(), 1u);
  // Had any of the 100 throws leaked its unit, this take would block forever and the 10 s wait
  // would time out.
  auto again = std::async(std::launch::async, [&budget] { budget.take(); });
  EXPECT_EQ(again.wait_for(10s), std::future_status::ready) << "a unit was lost";
}

}  // namespace
