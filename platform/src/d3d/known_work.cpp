/*
 * Open-addressed table of 64-bit digests with linear probing, each slot holding the tick of its
 * last look; digest 0 marks an empty slot, so that digest is tracked in zero_used_ instead.
 * look_up ticks the clock, sweeps once the clock reaches next_sweep_, then finds or inserts. sweep
 * derives the window from the gaps reported by came_round and rebuilds the table without entries
 * unused within it.
 */
#include "d3d/known_work.hpp"

#include <algorithm>
#include <bit>

namespace platform::d3d {
namespace {

constexpr std::size_t kSmallest = 64;

}  // namespace

KnownWork::Slot* KnownWork::find(std::uint64_t digest) {
  if (capacity_ == 0) return nullptr;
  const std::size_t mask = capacity_ - 1;
  // Probing starts at the top log2(capacity_) bits of the product; e.g. capacity 64 gives shift_
  // 58 and a start in 0..63.
  for (std::size_t i = (digest * 0x9E3779B97F4A7C15ull) >> shift_;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.digest == digest) return &slot;
    if (slot.digest == 0) return nullptr;
  }
}

void KnownWork::insert(std::uint64_t digest, std::uint64_t used) {
  const std::size_t mask = capacity_ - 1;
  std::size_t i = (digest * 0x9E3779B97F4A7C15ull) >> shift_;
  while (slots_[i].digest != 0) i = (i + 1) & mask;
  slots_[i] = Slot{digest, used};
  ++count_;
}

void KnownWork::rebuild(std::size_t capacity) {
  std::unique_ptr<Slot[]> old = std::move(slots_);
  const std::size_t old_capacity = capacity_;
  slots_ = capacity != 0 ? std::make_unique<Slot[]>(capacity) : nullptr;
  capacity_ = capacity;
  shift_ = 64 - std::countr_zero(capacity);
  count_ = 0;
  for (std::size_t i = 0; i < old_capacity; ++i) {
    const Slot& slot = old[i];
    if (slot.digest != 0 && clock_ - slot.used <= window_) insert(slot.digest, slot.used);
  }
}

void KnownWork::sweep() {
  const std::uint64_t period = std::max(period_, last_period_);
  // E.g. a longest gap of 20000 looks gives a window of 40000, inside the default bounds.
  window_ = std::clamp(2 * period, min_window_, std::max(min_window_, kMaxWindow));
  last_period_ = period_;
  period_ = 0;
  next_sweep_ = clock_ + window_ / 4 + 1;
  if (zero_used_ != 0 && clock_ - zero_used_ > window_) zero_used_ = 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < capacity_; ++i) kept += slots_[i].digest != 0 && clock_ - slots_[i].used <= window_;
  if (kept == 0) {
    if (capacity_ != 0) rebuild(0);
    return;
  }
  std::size_t capacity = kSmallest;
  while (capacity * 3 < kept * 4) capacity *= 2;
  if (kept == count_ && capacity_ < 4 * capacity) return;
  // Made smaller only when far too large, so that a table in use is not made anew at every sweep.
  rebuild(capacity_ < 4 * capacity ? capacity_ : capacity);
}

bool KnownWork::look_up(std::uint64_t digest) {
  ++clock_;
  if (clock_ >= next_sweep_) sweep();
  if (digest == 0) {
    const bool known = zero_used_ != 0;
    zero_used_ = clock_;
    return known;
  }
  if (Slot* slot = find(digest)) {
    slot->used = clock_;
    return true;
  }
  // Growing before the load passes three quarters keeps an empty slot for probes to stop on.
  if (capacity_ == 0 || (count_ + 1) * 4 > capacity_ * 3) rebuild(capacity_ == 0 ? kSmallest : capacity_ * 2);
  insert(digest, clock_);
  return false;
}

void KnownWork::came_round(std::uint64_t done_at) {
  if (done_at != 0 && done_at < clock_) period_ = std::max(period_, clock_ - done_at);
}

}  // namespace platform::d3d
