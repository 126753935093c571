/*
 * Counts failures that tests ask for, one atomic counter per window call kind.
 * fail_next_window_call sets a count, and each take_fault for that call uses one.
 */
#include "window/window_faults.hpp"

#include <array>
#include <atomic>

namespace platform::window {
namespace {
constexpr std::size_t call_kinds = 4;
std::array<std::atomic<unsigned>, call_kinds> pending_faults{};

std::atomic<unsigned>& slot(testing::WindowCall call) { return pending_faults[static_cast<std::size_t>(call)]; }
}  // namespace

bool take_fault(testing::WindowCall call) {
  std::atomic<unsigned>& pending = slot(call);
  unsigned left = pending.load();
  // The compare-exchange decrements only from a nonzero count, so concurrent callers together take
  // at most the count set.
  while (left != 0) {
    if (pending.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}
}  // namespace platform::window

namespace platform::testing {
// Replaces any count still pending rather than adding to it.
void fail_next_window_call(WindowCall call, unsigned count) { platform::window::slot(call).store(count); }
void clear_window_faults() {
  for (auto& pending : platform::window::pending_faults) pending.store(0);
}
}  // namespace platform::testing
